// The check that stands before JUCE's XML reader: everything JUCE writes passes (states, plug-in
// descriptions, hosted plug-ins' states, any tree it can write), and text that would overflow the
// reader's recursion, make it read past the end or stall it is refused.
#include "processor/XmlTextCheck.h"
#include "processor/TessavoHostProcessor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
using xmlTextCheck::deepestNesting;
using xmlTextCheck::isSafeContainer;
using xmlTextCheck::isSafeToParse;
using xmlTextCheck::longestEscapedValue;

bool safe (const std::string& text)
{
    return isSafeToParse (text.data(), text.size());
}

bool safe (const juce::String& text)
{
    return isSafeToParse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::string nested (int depth, const std::string& open = "<a>", const std::string& close = "</a>")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

std::string withAttribute (const std::string& value)
{
    return "<PARAMS><PARAM id=\"x\" value=\"" + value + "\"/></PARAMS>";
}

std::string repeated (const std::string& piece, size_t bytes)
{
    std::string text;
    while (text.size() + piece.size() <= bytes)
        text += piece;
    return text;
}

/** A random tree of the kinds JUCE writes: names, attributes with any characters, text. */
std::unique_ptr<juce::XmlElement> randomTree (std::mt19937& random, int depth)
{
    auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
    auto randomText = [&] (int length)
    {
        juce::String text;
        for (int i = 0; i < length; ++i)
        {
            const juce::juce_wchar choices[] = { 'a', 'Z', '7', ' ', '&', '<', '>', '"', '\'', '\n', '\r', '\t', 0x1, 0xe9, 0x20ac, 0x1f3b9, ';', '#' };
            text += juce::String::charToString (choices[pick ((int) std::size (choices))]);
        }
        return text;
    };

    auto element = std::make_unique<juce::XmlElement> ("E" + juce::String (pick (100)));
    for (int i = pick (4); --i >= 0;)
        element->setAttribute ("a" + juce::String (i), randomText (pick (30)));

    // Text or elements, not both: JUCE's single-line writer cannot write an element after text.
    if (pick (3) == 0)
        element->addTextElement (randomText (1 + pick (20)));
    else if (depth > 1)
        for (int i = pick (4); --i >= 0;)
            element->addChildElement (randomTree (random, depth - 1).release());
    return element;
}
} // namespace

TEST (XmlTextCheck, WhatJuceWritesPasses)
{
    TessavoHostProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_TRUE (isSafeContainer (state.getData(), state.getSize()));

    // A plug-in description as the rack stores it, in JUCE's default text format.
    juce::PluginDescription description;
    description.name = "Synth \"Deluxe\" <&> \xc3\xa9";
    description.fileOrIdentifier = "/usr/lib/vst3/A & B.vst3";
    description.manufacturerName = "Tessavo";
    EXPECT_TRUE (safe (description.createXml()->toString()));

    // A hosted plug-in's state as JUCE's VST3 hosting keeps it.
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock ("abc\0def", 7).toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (wrapper, wrapped);
    EXPECT_TRUE (isSafeContainer (wrapped.getData(), wrapped.getSize()));

    // Any tree JUCE can write, in both of its text formats, and again after being read back.
    std::mt19937 random (5);
    for (int round = 0; round < 500; ++round)
    {
        const auto tree = randomTree (random, 1 + (int) (random() % 8));
        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
        {
            const auto text = tree->toString (format);
            ASSERT_TRUE (safe (text)) << text;
            const auto again = juce::parseXML (text);
            ASSERT_NE (again, nullptr);
            ASSERT_TRUE (safe (again->toString (format)));
        }
    }

    // Markup JUCE reads that its writer does not make.
    EXPECT_TRUE (safe (std::string ("<!-- c --><a x='1' y = \"&#x41;&#65;&AMP;\"><!-- <b> --><![CDATA[<b><b>]]>t&lt;<?pi <b> ?></a> trailing")));
}

TEST (XmlTextCheck, NestingIsLimited)
{
    EXPECT_TRUE (safe (nested (deepestNesting)));
    EXPECT_FALSE (safe (nested (deepestNesting + 1)));
    EXPECT_FALSE (safe (nested (30000)));
    EXPECT_FALSE (safe (nested (30000, "<a>", "")));

    // Siblings do not add up; only open elements count.
    std::string wide = "<r>";
    for (int i = 0; i < 10000; ++i)
        wide += "<a/><b x=\"1\"></b>";
    EXPECT_TRUE (safe (wide + "</r>"));

    // Markup inside attribute values, character data or comments opens and closes nothing.
    EXPECT_FALSE (safe (nested (deepestNesting + 1, "<a x=\"/>\" y='</a>'>")));
    EXPECT_FALSE (safe (nested (deepestNesting + 1, "<a><![CDATA[</a>]]>", "</a>")));
    EXPECT_FALSE (safe (nested (deepestNesting + 1, "<a><!--</a>-->", "</a>")));
    EXPECT_TRUE (safe (nested (1, "<a x=\"" + repeated ("&lt;b&gt;", 60000) + "\">")));
}

TEST (XmlTextCheck, TextThatIsNotUtf8IsRefused)
{
    const std::string good = withAttribute ("ok");
    EXPECT_TRUE (safe (good));

    // Cut-off and stray bytes, overlong forms ("<" and NUL written long), a surrogate, and a
    // character beyond U+10FFFF.
    for (const std::string bad : { "\xff", "\xc3", "\xe2\x82", "\xf0\x9f\x8e", "\x80", "\xf8\x88\x80\x80\x80",
                                   "\xc0\xbc", "\xe0\x80\xbc", "\xf0\x80\x80\xbc", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80" })
    {
        SCOPED_TRACE (juce::String::toHexString (bad.data(), (int) bad.size()).toStdString());
        EXPECT_FALSE (safe (withAttribute ("a" + bad + "b")));
        EXPECT_FALSE (safe (good + bad));                 // after the document, at the very end
        EXPECT_FALSE (safe ("<PARAMS>" + bad + "</PARAMS>"));
    }

    // JUCE's reader decodes an overlong "<" to "<": nesting written that way is refused as well.
    EXPECT_FALSE (safe ("<r>" + repeated ("\xc0\xbc" "a\xc0\xbe", 30000 * 5) + "</r>"));

    // Every character from the four-byte range and below, written properly, is accepted.
    for (const juce::juce_wchar c : { 0x7f, 0x80, 0x7ff, 0x800, 0xd7ff, 0xe000, 0xfffd, 0x10000, 0x10ffff })
        EXPECT_TRUE (safe (withAttribute (juce::String::charToString (c).toStdString()))) << c;

    // Reading stops at a zero byte, as JUCE's reader does.
    const std::string cut = good + std::string (1, '\0') + "\xff";
    EXPECT_TRUE (isSafeToParse (cut.data(), cut.size()));
}

TEST (XmlTextCheck, LongEscapedValuesAreRefused)
{
    const auto limit = longestEscapedValue;
    EXPECT_TRUE (safe (withAttribute (repeated ("&amp;", limit))));
    EXPECT_FALSE (safe (withAttribute (repeated ("&amp;", limit + 5))));
    EXPECT_FALSE (safe (withAttribute (repeated ("&lt;PLUGIN name=&quot;x&quot;/&gt;", 1800000))));

    // Long values without escapes cost JUCE's reader nothing extra (lane texts are megabytes long).
    EXPECT_TRUE (safe (withAttribute (repeated ("0.50000:0.25000:0.00000,", 4000000))));

    // A value short enough as it stands but longer once JUCE writes it again (every "e" with an
    // accent becomes "&#233;"): a state that is read must also save to one that can be read.
    EXPECT_FALSE (safe (withAttribute (repeated ("\xc3\xa9", limit - 2))));
    EXPECT_FALSE (safe (withAttribute (repeated (">", limit / 2))));

    // Long text between tags is read in linear time and is not limited.
    EXPECT_TRUE (safe ("<a>" + repeated ("&amp;", 2 * limit) + "</a>"));
}

TEST (XmlTextCheck, MarkupJuceWouldMisreadIsRefused)
{
    const std::string refused[] = {
        withAttribute ("&foo;"),                      // JUCE would read on to the next ";" anywhere
        withAttribute ("&#x"),                        // or past the end of the text
        withAttribute ("&#;"),
        withAttribute ("&#0;"),
        withAttribute ("&#1114112;"),
        withAttribute ("&#xD800;"),
        withAttribute ("&#1234567890123;"),
        "<a>&amp</a>",
        "<!DOCTYPE a [<!ENTITY e \"<a><a>\">]><a>&e;</a>",
        "<a x=\"1\" y></a>",
        "<a x=1></a>",
        "< a></a>",
        "<a></a",
        "<a><b></a>",
        "<a x=\"1",
        "<a/",
        "text",
        "",
        "<\xc3\xa9/>",
    };
    for (const auto& text : refused)
        EXPECT_FALSE (safe (text)) << text;
}

TEST (XmlTextCheck, ContainersAreCheckedAsJuceReadsThem)
{
    auto container = [] (const std::string& text, int claimed)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (claimed);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const std::string good = withAttribute ("1");
    const std::string bad = withAttribute ("1") + "\xf0";
    auto check = [] (const juce::MemoryBlock& b) { return isSafeContainer (b.getData(), b.getSize()); };

    EXPECT_TRUE (check (container (good, (int) good.size())));
    EXPECT_FALSE (check (container (bad, (int) bad.size())));
    EXPECT_FALSE (check (container (bad, 1 << 30)));                    // JUCE reads what the block holds
    EXPECT_TRUE (check (container (bad, (int) good.size())));           // and no more than claimed
    EXPECT_FALSE (check (container (nested (30000), (int) nested (30000).size())));
    EXPECT_TRUE (check (container (bad, 0)));                           // JUCE reads nothing
    EXPECT_TRUE (check (juce::MemoryBlock ("TFX1\xff\xff\xff\xff\xff", 9)));   // not a container at all
    EXPECT_TRUE (isSafeContainer (nullptr, 0));
}
