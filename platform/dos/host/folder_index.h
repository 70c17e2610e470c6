// Host only: what the path layer knows of the folders it has looked names up in, so that a
// name given in another case is found without reading the whole folder again.
//
// Each folder's names are kept by their upper case (every byte folded as the installed name
// rules fold it). An index is trusted while the folder's change and modification times are
// those it was taken at; the layer's own creations are entered as they are made, with the times
// they leave, so a program that creates many files in one folder reads it once.
#pragma once

#include <string>

namespace dos::host_paths::folder_index {

// The entry of `folder` that is `name` in another case, the first in byte order when several
// are; empty when there is none or the folder cannot be read. Names are kept under their bytes
// folded by `fold`, and `same` (which must find two names alike only when their folded bytes
// are) decides among those.
std::string Find(const std::string& folder, const std::string& name,
                 unsigned char (*fold)(unsigned char),
                 bool (*same)(const std::string&, const std::string&));

// The layer has created the entry `path` just after looking its name up: the index of its
// folder takes the name and the folder's new times.
void NoteCreated(const std::string& path);

// The layer has removed the entry `path`: its folder is read again at the next lookup (the
// folder's times alone may not show it, as they step in clock ticks).
void NoteRemoved(const std::string& path);

}  // namespace dos::host_paths::folder_index
