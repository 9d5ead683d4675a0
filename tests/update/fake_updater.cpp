// A stand-in for the external updater in tests: it writes the arguments it was started with to
// "<its own path>.args", each followed by a NUL byte, and ends. The file appears complete or not
// at all (written under another name, then renamed).
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 1)
        return 1;
    const std::string path = std::string(argv[0]) + ".args";
    const std::string partial = path + ".part";
    std::FILE *f = std::fopen(partial.c_str(), "wb");
    if (!f)
        return 1;
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
    }
    if (std::fclose(f) != 0)
        return 1;
    return std::rename(partial.c_str(), path.c_str()) == 0 ? 0 : 1;
}
