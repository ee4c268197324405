int main (int argc, char**)
{
    return argc < 3 ? 2 : 3;
}
