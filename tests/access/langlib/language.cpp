// A language library with the texts of the connect and PIN pages.
#define LB_LANG_EXPORT extern "C" __attribute__((visibility("default")))

LB_LANG_EXPORT const char* GetString(int id)
{
    switch (id) {
    case 0: return "Verbinden";
    case 12: return "Server-Port";
    case 16: return "Server-Adresse";
    case 18: return "* Suche Server *";
    case 24: return "PIN eingeben";
    case 31: return " ist angemeldet.";
    case 76: return "Falsche PIN";
    default: return nullptr;
    }
}
