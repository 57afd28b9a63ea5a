// A language library for the shell's texts: Help (71), Exit (6), the countdown (99) and
// the delay dialog (100, 101); every other id falls back to the client's own texts.
#define LB_LANG_EXPORT extern "C" __attribute__((visibility("default")))

LB_LANG_EXPORT const char* GetString(int id)
{
    switch (id) {
    case 6:
        return "Avslutt";
    case 71:
        return "Hj\xE6lp";  // "æ" in Windows-1252
    case 99:
        return "Logger ut om %d sekunder (%s)";  // a stray format is shown as it stands
    case 100:
        return "Sekunder til utlogging";
    case 101:
        return "Automatisk utlogging";
    default:
        return nullptr;
    }
}
