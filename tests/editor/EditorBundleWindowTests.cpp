// The editor as a DAW shows it: the built bundle hosted through JUCE's VST3 hosting, its view
// attached to a real top-level window on a private X server, resized by the host and by the
// corner handle, closed and opened again.

#include "rack/BundleHarness.h"
#include "support/EditorTestSupport.h"
#include "support/XErrorCounter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
/** The deepest first child below a window: the plug-in's own editor window inside the host's
    embedding window. */
::Window innermostChild (::Display* display, ::Window window)
{
    for (;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0 || count == 0)
            return window;
        const auto child = children[0];
        XFree (children);
        window = child;
    }
}

juce::Rectangle<int> geometryOf (::Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    ::Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

class EditorBundleWindowTest : public test::GuiTest
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        plugin = bundle::load (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override
    {
        closeWindow();
        plugin.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void openWindow()
    {
        ASSERT_EQ (plugin->getActiveEditor(), nullptr);
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ASSERT_TRUE (test::pumpUntil ([this] { return pluginWindow() != 0; }));
        test::pumpFor (200);

        // Both JUCE copies (ours and the bundle's) install an X error handler when they start;
        // Xlib keeps one for the whole process, so this one sees every error from here on.
        XSync (display, False);
        if (xErrors.has_value())
            test::XErrorCounter::reinstall();
        else
            xErrors.emplace();
    }

    void closeWindow()
    {
        // JUCE 7.0.5's host-side XEmbedComponent answers the plug-in window's ConfigureNotify with
        // a callAsync that holds a raw pointer to itself; a DAW built on it must let those run
        // before it deletes the window, and so does this host.
        test::pumpFor (100);
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        editor.reset();
        test::pumpFor (100);
        if (display != nullptr)
            XSync (display, False);
    }

    /** The size of the host's window and of the plug-in's own window inside it. */
    std::pair<juce::Rectangle<int>, juce::Rectangle<int>> sizes() const
    {
        return { editor->getLocalBounds(), geometryOf (display, pluginWindow()).withZeroOrigin() };
    }

    /** Drags with the real pointer of the X server, as a musician's mouse does. */
    void dragPointer (juce::Point<int> from, juce::Point<int> by)
    {
        auto moveTo = [this] (juce::Point<int> p)
        {
            XTestFakeMotionEvent (display, -1, p.x, p.y, 0);
            XFlush (display);
            test::pumpFor (30);
        };

        moveTo (from);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        test::pumpFor (50);
        for (int step = 1; step <= 10; ++step)
            moveTo (from + by * step / 10);
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
        test::pumpFor (300);
    }

    void clickAt (juce::Point<int> p)
    {
        // One step at a time, each handled before the next, as a hand would.
        XTestFakeMotionEvent (display, -1, p.x, p.y, 0);
        XFlush (display);
        test::pumpFor (100);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        test::pumpFor (50);
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
        test::pumpFor (50);
        // Off the window again, so that no hover highlight stays on what was clicked.
        XTestFakeMotionEvent (display, -1, 2500, 1700, 0);
        XFlush (display);
        test::pumpFor (100);
    }

    /** What the plug-in's own window shows, read back from the X server. */
    juce::Image capturePluginWindow() const
    {
        const auto window = pluginWindow();
        const auto area = geometryOf (display, window);
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        if (auto* x = XGetImage (display, window, 0, 0, (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                 AllPlanes, ZPixmap))
        {
            for (int py = 0; py < area.getHeight(); ++py)
                for (int px = 0; px < area.getWidth(); ++px)
                    image.setPixelAt (px, py, juce::Colour ((juce::uint32) XGetPixel (x, px, py)).withAlpha (1.0f));
            XDestroyImage (x);
        }
        return image;
    }

    ::Window hostWindow() const
    {
        auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    ::Window pluginWindow() const
    {
        const auto host = hostWindow();
        if (host == 0)
            return 0;
        const auto inner = innermostChild (display, host);
        return inner != host ? inner : 0;
    }

    ::Display* display = nullptr;
    std::optional<test::XErrorCounter> xErrors;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! test::coloursMatch (a.getPixelAt (x, y).withAlpha (1.0f), b.getPixelAt (x, y).withAlpha (1.0f), 3))
                ++count;
    return count;
}

TEST_F (EditorBundleWindowTest, OpensAtItsDefaultSizeAndTheHostsResizesStopAtTheLimits)
{
    openWindow();
    using Sizes = std::pair<juce::Rectangle<int>, juce::Rectangle<int>>;
    EXPECT_EQ (sizes(), Sizes ({ 0, 0, 960, 696 }, { 0, 0, 960, 696 }));

    struct Case { int w, h; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { 500, 400, { 0, 0, 760, 560 } },
        { 3000, 2000, { 0, 0, 2200, 1600 } },
        { 1200, 800, { 0, 0, 1200, 800 } },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        test::pumpFor (200);
        EXPECT_EQ (sizes(), Sizes (c.expected, c.expected)) << "host asked for " << c.w << " x " << c.h;
    }

    EXPECT_EQ (test::XErrorCounter::errors(), 0);
}

TEST_F (EditorBundleWindowTest, TheCornerHandleStopsAtTheSameLimits)
{
    openWindow();
    using Sizes = std::pair<juce::Rectangle<int>, juce::Rectangle<int>>;

    // The handle is the plug-in window's bottom-right corner; the X server's screen is large
    // enough for the pointer to go well past the largest size.
    struct Case { juce::Point<int> by; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { { -400, -300 }, { 0, 0, 760, 560 } },
        { { 2000, 1500 }, { 0, 0, 2200, 1600 } },
        { { -1000, -900 }, { 0, 0, 1200, 700 } },
    };

    for (const auto& c : cases)
    {
        const auto corner = geometryOf (display, pluginWindow()).getBottomRight() - juce::Point<int> (4, 4);
        dragPointer (corner, c.by);
        EXPECT_EQ (sizes(), Sizes (c.expected, c.expected)) << "dragged by " << c.by.toString();
    }

    EXPECT_EQ (test::XErrorCounter::errors(), 0);
}

TEST_F (EditorBundleWindowTest, ClosesAndReopensOnNotes)
{
    openWindow();

    // The tab bar's rows as the editor lays them out: from the header's bottom edge down to the
    // pages, read off an in-process editor of the same size.
    TessavoHostProcessor reference;
    std::unique_ptr<TessavoHostEditor> layout (dynamic_cast<TessavoHostEditor*> (reference.createEditorIfNeeded()));
    auto& bar = layout->getTabs().getTabbedButtonBar();
    const auto barArea = bar.getBounds() + layout->getTabs().getPosition();
    const auto phraseTab = bar.getTabButton (0)->getBounds() + barArea.getPosition();
    const auto notesBar = test::snapshot (*layout).getClippedImage (barArea);
    reference.editorBeingDeleted (layout.get());
    layout.reset();

    ASSERT_TRUE (test::pumpUntil ([&] { return differingPixels (capturePluginWindow().getClippedImage (barArea), notesBar) == 0; }, 10000));

    // Another tab, then close and open again.
    clickAt (geometryOf (display, pluginWindow()).getPosition() + phraseTab.getCentre());
    EXPECT_TRUE (test::pumpUntil ([&] { return differingPixels (capturePluginWindow().getClippedImage (barArea), notesBar) > 100; }, 10000))
        << "the click did not switch to \"Phrase\"";

    closeWindow();
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    openWindow();
    EXPECT_TRUE (test::pumpUntil ([&] { return differingPixels (capturePluginWindow().getClippedImage (barArea), notesBar) == 0; }, 10000));

    EXPECT_EQ (test::XErrorCounter::errors(), 0);
}
} // namespace
