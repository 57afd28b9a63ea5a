// A shared library of the right name that is no language library: it lacks GetString.
extern "C" __attribute__((visibility("default"))) int GetVersion()
{
    return 1;
}
