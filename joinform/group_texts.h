// The group's own texts, set at build time: change them here. The title image carries the same
// board names and handles in its drawing (title/title.txt), so change both together.
#pragma once

namespace joinform::group {

// The author's handle closes the credit line "Programmed by ..." that starts in column 55; with
// 11 characters the line ends in column 79.
inline constexpr char kAuthorHandle[] = "Night Quill";

// The group's headquarters board, named in the title only.
inline constexpr char kWorldHqBoard[] = "Glass Harbor";

// The couriers' headquarters board, named in every closing message.
inline constexpr char kCourierHqBoard[] = "Copper Lantern";
inline constexpr char kCourierHqNumber[] = "612-555-0147";

// The two courier coordinators; the first signs the supplier and distribution-site screens.
inline constexpr char kCourierCoordinator1[] = "Ketch";
inline constexpr char kCourierCoordinator2[] = "Lumen Drake";

// The two presidents; the first signs the supplier and distribution-site screens.
inline constexpr char kPresident1[] = "Tarnwick";
inline constexpr char kPresident2[] = "Sable Fox";

// The two boards to which suppliers upload files to be packaged, with area code and state.
inline constexpr char kSupplyBoard1[] = "Iron Orchard (503/OR)";
inline constexpr char kSupplyBoard2[] = "Blue Meridian (614/OH)";

}  // namespace joinform::group
