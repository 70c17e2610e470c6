// Which format a picture file is in.
#include <algorithm>
#include <cctype>

#include "formats.h"

namespace orvdat {
namespace {

std::string LowerExtension(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(base.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool HasPcBoardCode(std::string_view body) {
  for (std::size_t i = body.find("@X"); i != std::string_view::npos; i = body.find("@X", i + 1)) {
    if (i + 3 < body.size() && IsHexDigit(body[i + 2]) && IsHexDigit(body[i + 3])) return true;
  }
  return false;
}

// Text as editors and viewers of the BBS era wrote it: any byte but the control bytes that only
// binary data holds (NUL and the like). CP437's upper half is text.
bool IsText(std::string_view body) {
  return std::none_of(body.begin(), body.end(), [](char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b < 32 && b != 7 && b != 8 && b != 9 && b != 10 && b != 12 && b != 13 && b != 26 &&
           b != 27;
  });
}

// SAUCE's names of the data types the import does not read, for the refusal.
const char* DataTypeName(int data_type) {
  switch (data_type) {
    case 2:
      return "a bitmap";
    case 3:
      return "a vector drawing";
    case 4:
      return "audio";
    case 7:
      return "an archive";
    case 8:
      return "an executable";
    default:
      return "an unknown data type";
  }
}

}  // namespace

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kAnsi:
      return "ANSI";
    case PictureFormat::kAscii:
      return "ASCII";
    case PictureFormat::kPcBoard:
      return "PCBoard";
    case PictureFormat::kBin:
      return "BIN";
    case PictureFormat::kXBin:
      return "XBin";
    case PictureFormat::kArtworx:
      return "ArtWorx ADF";
    case PictureFormat::kTundra:
      return "Tundra";
    case PictureFormat::kIceDraw:
      return "iCE Draw";
    case PictureFormat::kUnknown:
      break;
  }
  return "unknown";
}

PictureFormat DetectFormat(std::string_view name, std::string_view file, const Sauce& sauce,
                           std::string& why) {
  // Headers that name their format.
  if (file.substr(0, 5) == std::string_view("XBIN\x1A", 5)) return PictureFormat::kXBin;
  if (file.substr(0, 9) == "\x18TUNDRA24") return PictureFormat::kTundra;
  if (file.substr(0, 3) ==
      "\x04"
      "1.")
    return PictureFormat::kIceDraw;
  const std::string ext = LowerExtension(name);
  // ArtWorx files have no header to tell them by but their version byte; their name says it,
  // also under a record that gives no more than "character data" or plain text.
  if (ext == "adf" &&
      (!sauce.present || sauce.data_type == 0 || (sauce.data_type == 1 && sauce.file_type == 0))) {
    return PictureFormat::kArtworx;
  }
  if (sauce.present && sauce.data_type != 0) {
    switch (sauce.data_type) {
      case 1:
        switch (sauce.file_type) {
          case 0:  // plain text
          case 7:  // source code
            return PictureFormat::kAscii;
          case 1:  // ANSi
          case 2:  // ANSiMation: ANSI drawn over itself; the last state shows
            return PictureFormat::kAnsi;
          case 4:
            return PictureFormat::kPcBoard;
          case 8:
            return PictureFormat::kTundra;
          case 3:
            why = "its SAUCE record says RIPscript";
            return PictureFormat::kUnknown;
          case 5:
            why = "its SAUCE record says Avatar";
            return PictureFormat::kUnknown;
          case 6:
            why = "its SAUCE record says HTML";
            return PictureFormat::kUnknown;
          default:
            why = "its SAUCE record gives character file type " + std::to_string(sauce.file_type);
            return PictureFormat::kUnknown;
        }
      case 5:
        return PictureFormat::kBin;
      case 6:
        return PictureFormat::kXBin;
      default:
        why = std::string("its SAUCE record says ") + DataTypeName(sauce.data_type);
        return PictureFormat::kUnknown;
    }
  }
  if (ext == "ans") return PictureFormat::kAnsi;
  if (ext == "asc" || ext == "txt" || ext == "nfo" || ext == "diz") return PictureFormat::kAscii;
  if (ext == "pcb") return PictureFormat::kPcBoard;
  if (ext == "bin") return PictureFormat::kBin;
  if (ext == "xb") return PictureFormat::kXBin;
  if (ext == "tnd") return PictureFormat::kTundra;
  if (ext == "idf") return PictureFormat::kIceDraw;
  const std::string_view body = file.substr(0, sauce.picture_bytes);
  if (!IsText(body)) {
    why = "it holds binary data and has no header or name of a picture format";
    return PictureFormat::kUnknown;
  }
  if (body.find("\x1B[") != std::string_view::npos) return PictureFormat::kAnsi;
  if (HasPcBoardCode(body)) return PictureFormat::kPcBoard;
  return PictureFormat::kAscii;
}

}  // namespace orvdat
