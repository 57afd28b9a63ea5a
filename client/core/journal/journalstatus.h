#pragma once

// The words of the journal's Status column, spelt once: the client writes them and the
// report tool reads them. An empty Status is a dispense of one of this client's fills.
// Plain C++, shared by the client's writer and the report tool.

namespace lb::journalstatus {

// The dispense record could not be read; the record as received follows in its own field.
inline constexpr char unreadable[] = "unreadable";
// On a reel with no fill of this workstation.
inline constexpr char notStartedHere[] = "not started here";
// A fill of this workstation may own it, or another workstation's.
inline constexpr char ownerUncertain[] = "owner uncertain";

}  // namespace lb::journalstatus
