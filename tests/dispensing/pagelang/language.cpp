// A language library for the entry and log page tests: texts for the captions of those
// pages and for the default of prompt 1, in the Windows code page as an installation's
// library gives them.
#define LB_LANG_EXPORT extern "C" __attribute__((visibility("default")))

LB_LANG_EXPORT const char* GetString(int id)
{
    switch (id) {
    case 3: return "Greit";
    case 4: return "Avbryt";
    case 8: return "Slange";
    case 9: return "Mengde";
    case 25: return "Produkt";
    case 27: return "Fri flyt";
    case 75: return "Ukjent jobb";
    case 78: return "Fylling";
    case 79: return "Statuslogg";
    case 89: return "Fyllelogg";
    case 90: return "T\xF8m alt";  // "ø" in Windows-1252
    case 92: return "Statusmeldinger";
    case 93: return "Transaksjoner";
    default: return nullptr;
    }
}
