// A language library as an installation provides one: GetString gives the text of an id
// in the Windows code page, or nothing.
#define LB_LANG_EXPORT extern "C" __attribute__((visibility("default")))

LB_LANG_EXPORT const char* GetString(int id)
{
    switch (id) {
    case 0:
        return "Koble til";
    case 6:
        return "";  // said, but empty: the caller falls back
    case 28:
#ifdef LB_LANG_FROM_SEARCH_PATH
        return "Tilkoblet (search path): ";
#else
        return "Tilkoblet til: ";
#endif
    case 91:
        return "Data er endret og m\xE5 lagres";  // "å" in Windows-1252
    default:
        return nullptr;
    }
}
