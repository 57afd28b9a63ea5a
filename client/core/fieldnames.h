#pragma once

// The field names of the five client data sets, declared once. The field lists
// (clientdatasets.h) are built from them and every page, batch file, journal and the data
// module names a field through them, so a misspelt field fails when compiling. The names
// travel in the server's packets and stand in batch files, so their text never changes.
// Each set's names are listed in its field order.

#include <QLatin1StringView>

#include <array>

namespace lb {

namespace UsersField {
inline constexpr QLatin1StringView PIN{"PIN"};
inline constexpr QLatin1StringView Name{"Name"};
}  // namespace UsersField

namespace SettingsField {
inline constexpr QLatin1StringView UsePIN{"UsePIN"};
inline constexpr QLatin1StringView UseP1{"UseP1"};
inline constexpr QLatin1StringView UseP2{"UseP2"};
inline constexpr QLatin1StringView UseP3{"UseP3"};
inline constexpr QLatin1StringView UseP4{"UseP4"};
inline constexpr QLatin1StringView ValidateP1{"ValidateP1"};
inline constexpr QLatin1StringView Prompt1{"Prompt1"};
inline constexpr QLatin1StringView Prompt2{"Prompt2"};
inline constexpr QLatin1StringView Prompt3{"Prompt3"};
inline constexpr QLatin1StringView Prompt4{"Prompt4"};
inline constexpr QLatin1StringView Units{"Units"};
// Job prompt n (1 to 4) at [n - 1]: whether it is used, and its title.
inline constexpr std::array<QLatin1StringView, 4> UseP{UseP1, UseP2, UseP3, UseP4};
inline constexpr std::array<QLatin1StringView, 4> Prompt{Prompt1, Prompt2, Prompt3, Prompt4};
}  // namespace SettingsField

namespace ReelField {
inline constexpr QLatin1StringView Reel{"Reel"};
inline constexpr QLatin1StringView Keypad{"Keypad"};
inline constexpr QLatin1StringView Channel{"Channel"};
inline constexpr QLatin1StringView Tank{"Tank"};  // the grade the reel dispenses
inline constexpr QLatin1StringView MaxQty{"MaxQty"};
inline constexpr QLatin1StringView Scalefactor{"Scalefactor"};
}  // namespace ReelField

namespace QueueField {
inline constexpr QLatin1StringView FillNumber{"FillNumber"};
inline constexpr QLatin1StringView Grade{"Grade"};
inline constexpr QLatin1StringView Reel{"Reel"};
inline constexpr QLatin1StringView Qty{"Qty"};
inline constexpr QLatin1StringView P1{"P1"};
inline constexpr QLatin1StringView P2{"P2"};
inline constexpr QLatin1StringView P3{"P3"};
inline constexpr QLatin1StringView P4{"P4"};
inline constexpr QLatin1StringView WaitForStart{"WaitForStart"};
inline constexpr QLatin1StringView Started{"Started"};
inline constexpr QLatin1StringView Finished{"Finished"};
inline constexpr QLatin1StringView StartTime{"StartTime"};
inline constexpr QLatin1StringView FinishTime{"FinishTime"};
}  // namespace QueueField

namespace FillDataField {
inline constexpr QLatin1StringView PIN{"PIN"};
inline constexpr QLatin1StringView Grade{"Grade"};
inline constexpr QLatin1StringView Outlet{"Outlet"};  // the reel
inline constexpr QLatin1StringView P1{"P1"};
inline constexpr QLatin1StringView P2{"P2"};
inline constexpr QLatin1StringView P3{"P3"};
inline constexpr QLatin1StringView P4{"P4"};
inline constexpr QLatin1StringView Qty{"Qty"};
inline constexpr QLatin1StringView Wait{"Wait"};
// The job prompt answer n (1 to 4) at [n - 1].
inline constexpr std::array<QLatin1StringView, 4> Prompt{P1, P2, P3, P4};
}  // namespace FillDataField

}  // namespace lb
