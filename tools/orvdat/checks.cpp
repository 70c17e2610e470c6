/*
 * Reads a picture byte by byte through two interpreters at once, the viewer's own screen and the
 * common reading, and turns the places where they part into warnings with a line and column. Run
 * feeds each byte to both, follows escape sequences by the viewer's rules, and hands a finished
 * sequence on for comparison while text and notes are compared on the spot. The reasons for a
 * colour difference come from probing the viewer's attribute function with chosen attributes.
 * State such as the colours already warned of carries over from byte to byte, so the bytes must be
 * fed in order.
 */
#include "checks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common_reading.h"
#include "infoview/ansi.h"
#include "infoview/items.h"

namespace orvdat {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCtrlZ = 26;
// The common screen is given this size too, so that its notes on wraps and rows refer to the
// viewer's edges.
constexpr int kViewerColumns = 80;
constexpr int kViewerRows = 50;

// The names of the eight ANSI colours, which the numbers 30-37 and 40-47 are called by.
constexpr const char* kAnsiColourNames[8] = {"black", "red",     "green", "yellow",
                                             "blue",  "magenta", "cyan",  "white"};

// The names of the 16 PC colours.
constexpr const char* kColourNames[16] = {"black",     "blue",          "green",       "cyan",
                                          "red",       "magenta",       "brown",       "light grey",
                                          "dark grey", "light blue",    "light green", "light cyan",
                                          "light red", "light magenta", "yellow",      "white"};

// A cell of the viewer, in the common reading's form so that the two compare.
CommonCell ViewerCell(std::uint8_t ch, std::uint8_t attribute) {
  // The low four bits are the foreground, bits 4-6 the background and bit 7 the blink: 0x9E
  // becomes foreground 14, background 1, blinking, which Describe calls "blinking yellow on blue".
  return {ch, static_cast<std::uint8_t>(attribute & 0x0F),
          static_cast<std::uint8_t>((attribute >> 4) & 0x07), (attribute & 0x80) != 0};
}

// The colours of text, whatever its glyph: foreground, background and blinking alike.
bool SameColours(const CommonCell& a, const CommonCell& b) {
  // Stricter than comparing Appearance: two spaces with different foregrounds look alike but
  // differ here, which matters for the text that may follow.
  return a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

// Colours as a person names them: "blinking light red on blue".
std::string Describe(const CommonCell& colours) {
  std::string text = colours.blink ? "blinking " : "";
  text += kColourNames[colours.fg & 15];
  text += " on ";
  // The background can be 8-15 as well, since the common reading has bright backgrounds with iCE
  // colours.
  text += kColourNames[colours.bg & 15];
  return text;
}

// A sequence shown for a person: ESC as "ESC", other control bytes as \xNN.
std::string Shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Taken as unsigned first: where char is signed, a byte from 128 up would be negative and
    // print as more than two hex digits.
    const auto b = static_cast<std::uint8_t>(c);
    if (b == kEsc) {
      text += "ESC";
    } else if (b < 32 || b >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

// The reasons for a difference in colours are read off the viewer's own colour table, so that
// they say what its interpreter does rather than what it was once written to do.

// The viewer's attribute after one parameter of a colour sequence.
std::uint8_t ViewerAfter(std::uint8_t attribute, int parameter) {
  // One parameter at a time, so that the probes below can tell which number in a sequence has
  // which effect.
  return infoview::AttributeAfterParameter(attribute, parameter);
}

// Whether `parameter` leaves every attribute as it was in the viewer.
bool ViewerIgnores(int parameter) {
  for (int a = 0; a < 256; ++a) {
    // An attribute is a single byte, so trying all 256 settles the question instead of sampling
    // it.
    if (ViewerAfter(static_cast<std::uint8_t>(a), parameter) != a) return false;
  }
  return true;
}

// Whether `parameter`, which changes some attribute, gives every attribute back when it comes a
// second time in the viewer (as a swap of the colours does).
bool ViewerUndoesItself(int parameter) {
  for (int a = 0; a < 256; ++a) {
    const auto attribute = static_cast<std::uint8_t>(a);
    if (ViewerAfter(ViewerAfter(attribute, parameter), parameter) != attribute) return false;
  }
  // An ignored parameter also gives the attribute back after two rounds, so it has to be ruled out
  // here.
  return !ViewerIgnores(parameter);
}

// The attribute `parameter` gives in the viewer whatever the attribute was, or -1 when the
// result depends on it.
int ViewerConstant(int parameter) {
  // The result for attribute 0 is the candidate; a single other attribute that leads elsewhere
  // disproves it. The result is 0-255, so -1 cannot be mistaken for one.
  const std::uint8_t first = ViewerAfter(0, parameter);
  for (int a = 1; a < 256; ++a) {
    if (ViewerAfter(static_cast<std::uint8_t>(a), parameter) != first) return -1;
  }
  return first;
}

// Whether `parameter` sets the blink bit (bit 7) of any attribute in the viewer.
bool ViewerBlinks(int parameter) {
  // Starting from attribute 0, a blink bit in the result can only have come from the parameter.
  return (ViewerAfter(0x00, parameter) & 0x80) != 0;
}

// The state of the common reading that the causes of a colour difference depend on.
struct CommonFlags {
  bool bold = false;
  bool blink = false;
};

// Holds both readings of one picture and the warnings so far. The screens and warnings are not
// reset, so an object serves for one Run; it keeps a view of the picture, whose bytes must outlive
// it.
class PictureChecker {
 public:
  PictureChecker(std::string_view picture, bool ice)
      : picture_(picture),
        ice_(ice),
        viewer_(rows_),
        common_(kViewerColumns, kViewerRows, ice),
        start_colours_(Describe(ViewerColours())) {
    // The leading 0 means the search for a line never comes out before the first entry, so line
    // numbers start at 1 even in a picture without line feeds.
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      if (picture[i] == '\n') line_starts_.push_back(i + 1);
    }
  }
  // The body runs before the members are destroyed, so rows_ is still whole when its rows are
  // released.
  ~PictureChecker() { rows_.DestroyAll(); }

  std::vector<Warning> Run();

 private:
  void Warn(std::size_t offset, std::string text) {
    const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    const auto line = static_cast<int>(next - line_starts_.begin());
    warnings_.push_back(
        {line, static_cast<int>(offset - line_starts_[static_cast<std::size_t>(line - 1)]) + 1,
         std::move(text)});
  }
  int LineOf(std::size_t offset) const {
    return static_cast<int>(std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) -
                            line_starts_.begin());
  }
  CommonCell ViewerColours() const { return ViewerCell(' ', viewer_.Attribute()); }
  void CheckControlByte(std::size_t i);
  void CheckSequence(std::size_t start, std::size_t end, const CommonFlags& before,
                     const CommonCell& common_before, std::uint8_t viewer_before);
  void CheckColourSequence(std::size_t start, std::size_t end, const CommonFlags& before,
                           bool changed);
  // The sequence a common viewer reads from `start`, for messages.
  std::string CommonSequenceAt(std::size_t start) const;

  std::string_view picture_;
  bool ice_;
  // Members are initialised in the order they are declared: rows_ has to precede viewer_, which is
  // built on it, and viewer_ has to precede start_colours_, which reads its attribute.
  infoview::RowList rows_{50, 10};
  infoview::AnsiScreen viewer_;
  CommonScreen common_;
  std::vector<std::size_t> line_starts_;
  std::vector<Warning> warnings_;
  std::string start_colours_;    // the viewer's colours before any sequence, described
  // Set by a colour warning and cleared in Run once both readings have the same colours again, so
  // one lasting difference is not repeated for each character.
  bool colours_warned_ = false;  // the difference in colours has been said
  bool colour_seen_ = false;     // a colour sequence has been read
  int wrap_warned_line_ = 0;
};

std::string PictureChecker::CommonSequenceAt(std::size_t start) const {
  // Scans on from behind ESC and '[' by the common rules: parameter and intermediate bytes
  // continue, 0x40-0x7E ends the sequence and is included. Another byte, the length limit or the
  // picture's end cuts it short, and what was read so far is returned.
  std::size_t end = start + 2;
  while (end < picture_.size() && end - start < kMaxCommonSequence) {
    const auto b = static_cast<std::uint8_t>(picture_[end]);
    if (b >= 0x40 && b <= 0x7E) return std::string(picture_.substr(start, end - start + 1));
    if (b < 0x20 || b > 0x3F) break;
    ++end;
  }
  return std::string(picture_.substr(start, std::min(end, picture_.size()) - start));
}

void PictureChecker::CheckControlByte(std::size_t i) {
  const auto b = static_cast<std::uint8_t>(picture_[i]);
  if (b == 9) {
    Warn(i, "TAB: the viewer draws its glyph; common viewers move 8 columns on");
  } else if (b == kCtrlZ) {
    // Counts the bytes after this one: at offset 7 of a 10-byte picture it is 2.
    const std::size_t behind = picture_.size() - i - 1;
    Warn(i, "Ctrl-Z: common viewers end the picture here; the viewer draws it as a character" +
                (behind > 0 ? " and shows the " + std::to_string(behind) + " bytes behind it"
                            : std::string()));
  }
}

void PictureChecker::CheckColourSequence(std::size_t start, std::size_t end,
                                         const CommonFlags& before, bool changed) {
  const CommonCell viewer = ViewerColours();
  const CommonCell common = common_.Colours();
  if (SameColours(viewer, common)) return;
  // While a difference is already reported, a sequence that altered neither side adds nothing new;
  // one that altered either is explained again.
  if (!changed && colours_warned_) return;
  std::vector<std::string> reasons;
  const auto reason = [&reasons](const std::string& text) {
    // Keeps the order of first mention and drops repeats, so ESC[31;31m does not give the same
    // reason twice.
    if (std::find(reasons.begin(), reasons.end(), text) == reasons.end()) reasons.push_back(text);
  };
  const std::string_view sequence = picture_.substr(start, end - start + 1);
  // Cuts off ESC and '[' in front and the 'm' behind, which needs at least three bytes;
  // CheckSequence makes sure of that. An empty body gives no parameters, while ";" gives two empty
  // ones, each -1.
  const std::vector<int> params = SplitParameters(sequence.substr(2, sequence.size() - 3));
  if (params.empty()) reason("the viewer reads ESC[m as ESC[0m; common viewers ignore it");
  // Copies that follow the common state through the parameters, because a reason depends on what
  // came earlier in the same sequence as well as before it: in ESC[1;31m the 1 is already in force
  // at the 31.
  bool bold = before.bold, blink = before.blink;
  for (std::size_t k = 0; k < params.size(); ++k) {
    const int p = params[k];
    if (p < 0) {
      reason("the viewer reads an empty parameter as 0; common viewers ignore it");
    } else if (p == 0) {
      bold = blink = false;
    } else if (p == 1) {
      if (bold) reason("a second 1 adds 8 to the foreground again in common viewers: it darkens");
      bold = true;
    } else if (p >= 30 && p <= 37) {
      // Common viewers keep the brightness of an earlier 1 across colours.
      const int ansi = p - 30;
      // Two probes: from a bright foreground, to see whether the bright bit survives the colour,
      // and from attribute 0, to see which colour the number gives by itself.
      const std::uint8_t after_bright = ViewerAfter(0x08, p);
      const int viewer_fg = ViewerAfter(0x00, p) & 0x0F;
      if (bold && (after_bright & 0x08) == 0) {
        reason("a colour after 1 drops the bright bit in the viewer (write the 1 behind it: ESC[" +
               std::to_string(p) + ";1m)");
      } else if (!bold && viewer_fg != kCommonColourOfAnsi[ansi]) {
        reason("the viewer's " + std::to_string(p) + " is the " +
               ((viewer_fg & 0x08) != 0 ? "bright " : "") + kAnsiColourNames[ansi]);
      }
    } else if (p >= 40 && p <= 47) {
      // Probed from a clear blink bit to find a background that sets it; the next case probes from
      // a set bit to find one that clears it.
      if ((ViewerAfter(0x00, p) & 0x80) != 0) {
        reason("as a background, " + std::to_string(p) + " also sets the blink bit in the viewer");
      } else if (blink && !ice_ && (ViewerAfter(0x80, p) & 0x80) == 0) {
        reason("a background after 5 clears the blink bit in the viewer (write the 5 behind it)");
      }
    } else if (p == 5) {
      blink = true;
      if (ice_ && ViewerBlinks(5)) {
        reason("5 blinks in the viewer; with iCE colours it is a bright background");
      }
    } else if (p == 7) {
      if (ViewerUndoesItself(p)) {
        reason(
            "7 swaps the colours once in the viewer (a second 7 swaps them back); common "
            "viewers show reverse video until 27 or 0");
      }
    } else if (p == 8) {
      if (const int value = ViewerConstant(p); value >= 0) {
        reason("8 is " + Describe(ViewerCell(' ', static_cast<std::uint8_t>(value))) +
               " in the viewer; common viewers ignore it");
      }
    } else if (p == 38 || p == 48) {
      const bool palette = k + 1 < params.size() && params[k + 1] == 5;
      reason(std::string("the viewer has 16 colours and reads each number of ") +
             (palette ? std::string("38;5;N as a parameter of its own") +
                            (ViewerBlinks(5) ? " (the 5 blinks)" : "")
                      : "38;2;R;G;B as a parameter of its own"));
      // Passes over the arguments so that they are not taken for colours or styles. With the
      // loop's own step, 38;5;N moves on by three and 38;2;R;G;B by five; a 5 or 31 among them
      // gets no reason of its own.
      if (k + 1 < params.size()) k += params[k + 1] == 2 ? 4 : 2;
    } else if (p == 27) {
      if (ViewerIgnores(p)) reason("the viewer ignores 27");
    }
  }
  std::string text = Shown(sequence) + " gives " + Describe(viewer) + " in the viewer, " +
                     Describe(common) + " in common viewers";
  // Before the first colour sequence the difference may lie in the starting colours alone, so
  // these are named too.
  if (!colour_seen_) text += " (before it the viewer drew " + start_colours_ + ")";
  for (std::size_t k = 0; k < reasons.size(); ++k) text += (k == 0 ? ": " : "; ") + reasons[k];
  Warn(start, text);
  colours_warned_ = true;
}

void PictureChecker::CheckSequence(std::size_t start, std::size_t end, const CommonFlags& before,
                                   const CommonCell& common_before, std::uint8_t viewer_before) {
  const std::size_t length = end - start + 1;
  // Both screens have already been fed the byte at `end`, so they agree on the extent only if the
  // common one finished a sequence on this very byte. For ESC[?25h the viewer stops at '?' while
  // the common reading is still collecting.
  const bool common_agrees = !common_.InSequence() && common_.LastSequenceEnd() == end;
  if (!common_agrees) {
    const std::string common = CommonSequenceAt(start);
    // Run ends a sequence at this length whatever the byte is, so the limit is the cause here
    // rather than the byte.
    if (length == infoview::kMaxSequence) {
      Warn(start, Shown(common) +
                      ": longer than 40 bytes; the viewer takes its 41st byte as "
                      "the end and draws what follows as text");
    } else {
      Warn(start, Shown(common) + ": the viewer ends the sequence at '" +
                      Shown(picture_.substr(end, 1)) +
                      "' and draws the bytes behind it as text; common viewers read the whole "
                      "sequence");
    }
    return;
  }
  const auto noted = [this, end](CommonEvent event) {
    const auto& notes = common_.Notes();
    // Searched from the back, as the notes of the byte just fed are the newest.
    return std::any_of(notes.rbegin(), notes.rend(), [&](const CommonNote& note) {
      return note.offset == end && note.event == event;
    });
  };
  // Only ESC and a byte other than '[' end up here, as '[' in second place keeps the viewer
  // collecting. Returning also guards the colour check, which needs three bytes.
  if (length < 3 || picture_[start + 1] != '[') {
    if (noted(CommonEvent::kLoneEscape)) {
      Warn(start, Shown(picture_.substr(start, length)) +
                      ": the viewer drops both bytes; common viewers drop the ESC only and read "
                      "the byte behind it");
    }
    return;
  }
  const char final_byte = picture_[end];
  const std::string shown = Shown(picture_.substr(start, length));
  if (final_byte == 'm') {
    // Compares with the state just before the final byte, on either side, since a sequence may
    // change one reading and leave the other alone.
    const bool changed =
        viewer_before != viewer_.Attribute() || !SameColours(common_before, common_.Colours());
    CheckColourSequence(start, end, before, changed);
    // Set only after the check, so that the first colour sequence can still mention the starting
    // colours.
    colour_seen_ = true;
  } else if (noted(CommonEvent::kClampedMove)) {
    Warn(start, shown +
                    ": common viewers stop the cursor at the edge of the screen; the viewer "
                    "moves it off the screen and drops what is drawn there");
  } else if (noted(CommonEvent::kUnknownSequence)) {
    Warn(start, shown +
                    ": common viewers know no such sequence and drop only its first three bytes, "
                    "drawing the rest; the viewer ignores it");
  } else if (noted(CommonEvent::kClear)) {
    Warn(start, shown + ": common viewers clear the screen and go home; the viewer ignores it");
  }
}

std::vector<Warning> PictureChecker::Run() {
  if (viewer_.Error()) return warnings_;
  std::size_t viewer_length = 0, start = 0;
  std::uint8_t second = 0;
  bool rows_warned = false;
  for (std::size_t i = 0; i < picture_.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(picture_[i]);
    // Control bytes inside a sequence are left to CheckSequence, since there they end the sequence
    // instead of standing as text.
    if (viewer_length == 0) CheckControlByte(i);
    if (viewer_length == 0 && b == kCtrlZ) break;  // the common reading ends here
    // Taken before the byte is fed, as it may be the final one that changes the colours; the size
    // of the notes marks where this byte's own begin.
    const CommonFlags before{common_.Bold(), common_.Blink()};
    const CommonCell common_before = common_.Colours();
    const std::uint8_t viewer_before = viewer_.Attribute();
    const std::size_t notes_before = common_.Notes().size();
    viewer_.FeedByte(b);
    common_.Feed(b);
    // Sequence boundaries as the viewer's interpreter collects them.
    if (viewer_length == 0) {
      if (b == kEsc) {
        viewer_length = 1;
        start = i;
      } else if (b != 10 && b != 13 && b != 9 && b != kCtrlZ) {
        const CommonCell viewer_cell = ViewerCell(b, viewer_.Attribute());
        CommonCell common_cell = common_.Colours();
        common_cell.ch = b;
        // Compares what can be seen: a space shows only its background, so grey on black and blue
        // on black pass here as equal, while a letter in the same colours would be reported.
        if (!(Appearance(viewer_cell) == Appearance(common_cell)) && !colours_warned_) {
          std::string text = "text gives " + Describe(ViewerColours()) + " in the viewer, " +
                             Describe(common_.Colours()) + " in common viewers";
          if (!colour_seen_) {
            text += ": before the first colour sequence the viewer draws " + start_colours_;
          }
          Warn(i, text);
          colours_warned_ = true;
        }
      }
    } else {
      ++viewer_length;
      if (viewer_length == 2) second = b;
      // Digits, '[' and ';' continue a sequence whose second byte is '['; anything else, or
      // reaching the length limit, ends it. In ESC[1;31m the count runs from 1 at ESC to 7 at 'm',
      // where the check is made.
      const bool collected = (b >= '0' && b <= '9') || b == '[' || b == ';';
      if (!(collected && second == '[' && viewer_length <= infoview::kMaxSequence - 1)) {
        viewer_length = 0;
        CheckSequence(start, i, before, common_before, viewer_before);
      }
    }
    for (std::size_t k = notes_before; k < common_.Notes().size(); ++k) {
      const CommonNote& note = common_.Notes()[k];
      // One wrap warning per line of the file, however many rows the line fills; the remembered
      // line starts at 0, which is no line's number.
      if (note.event == CommonEvent::kWrap && LineOf(i) != wrap_warned_line_) {
        wrap_warned_line_ = LineOf(i);
        Warn(i,
             "text past column 80: common viewers go on at the start of the next row; the "
             "viewer drops it up to the next line feed");
      } else if (note.event == CommonEvent::kFullRowLineEnd) {
        Warn(i,
             "a line end right behind a full row of 80: common viewers have gone on to the next "
             "row already and leave it empty; the viewer does not");
      } else if (note.event == CommonEvent::kBeyondRows && !rows_warned) {
        rows_warned = true;
        Warn(i, "text below row 50: the viewer shows 50 rows and drops the rest");
      }
    }
    // Done after the byte's own checks, so that a later split between the colours is reported
    // afresh.
    if (SameColours(ViewerColours(), common_.Colours())) colours_warned_ = false;
  }
  return warnings_;
}

}  // namespace

std::vector<Warning> CheckPicture(std::string_view picture, bool ice_colours) {
  // A new checker for each call, so nothing carries over from one picture to the next.
  PictureChecker checker(picture, ice_colours);
  return checker.Run();
}

}  // namespace orvdat
