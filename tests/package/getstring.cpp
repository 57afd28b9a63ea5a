// Prints the text that a language library gives for an id, byte for byte, as the client
// reads it: lbgetstring <library file> <id>. Exit code 1 when the library or its
// GetString cannot be loaded, 2 when it has no text for the id.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: lbgetstring <library file> <id>\n", stderr);
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using GetString = const char* (*)(int);
    const auto getString = reinterpret_cast<GetString>(dlsym(library, "GetString"));
    if (!getString) {
        std::fprintf(stderr, "%s has no GetString\n", argv[1]);
        return 1;
    }
    const char* text = getString(std::atoi(argv[2]));
    if (!text)
        return 2;
    std::fputs(text, stdout);
    return 0;
}
