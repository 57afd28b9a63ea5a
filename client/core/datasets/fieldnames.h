#pragma once

// The field names of the five client data sets, declared once. The field lists
// (clientdatasets.h) are built from them and every page, batch file, journal and the data
// module names a field through them, so a misspelt field fails when compiling. The names
// travel in the server's packets and stand in batch files, so their text never changes.
// Each set's names are listed in its field order.

#include <QLatin1StringView>

#include <array>

namespace lb {

// A field's constant is named as the field is, so the two cannot differ.
#define LB_FIELD(name) inline constexpr QLatin1StringView name{#name}

namespace UsersField {
LB_FIELD(PIN); LB_FIELD(Name);
}  // namespace UsersField

namespace SettingsField {
LB_FIELD(UsePIN); LB_FIELD(UseP1); LB_FIELD(UseP2); LB_FIELD(UseP3); LB_FIELD(UseP4); LB_FIELD(ValidateP1);
LB_FIELD(Prompt1); LB_FIELD(Prompt2); LB_FIELD(Prompt3); LB_FIELD(Prompt4); LB_FIELD(Units);
// Job prompt n (1 to 4) at [n - 1]: whether it is used, and its title.
inline constexpr std::array<QLatin1StringView, 4> UseP{UseP1, UseP2, UseP3, UseP4};
inline constexpr std::array<QLatin1StringView, 4> Prompt{Prompt1, Prompt2, Prompt3, Prompt4};
}  // namespace SettingsField

namespace ReelField {
// Tank: the grade the reel dispenses.
LB_FIELD(Reel); LB_FIELD(Keypad); LB_FIELD(Channel); LB_FIELD(Tank); LB_FIELD(MaxQty); LB_FIELD(Scalefactor);
}  // namespace ReelField

namespace QueueField {
LB_FIELD(FillNumber); LB_FIELD(Grade); LB_FIELD(Reel); LB_FIELD(Qty); LB_FIELD(P1); LB_FIELD(P2); LB_FIELD(P3);
LB_FIELD(P4); LB_FIELD(WaitForStart); LB_FIELD(Started); LB_FIELD(Finished); LB_FIELD(StartTime);
LB_FIELD(FinishTime);
}  // namespace QueueField

namespace FillDataField {
// Outlet: the reel.
LB_FIELD(PIN); LB_FIELD(Grade); LB_FIELD(Outlet); LB_FIELD(P1); LB_FIELD(P2); LB_FIELD(P3); LB_FIELD(P4);
LB_FIELD(Qty); LB_FIELD(Wait);
// The job prompt answer n (1 to 4) at [n - 1].
inline constexpr std::array<QLatin1StringView, 4> Prompt{P1, P2, P3, P4};
}  // namespace FillDataField

#undef LB_FIELD

}  // namespace lb
