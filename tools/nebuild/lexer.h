// The lexer of resource scripts: words, numbers, quoted texts with their escapes, punctuation;
// blanks and // comments are skipped.
#pragma once

#include <cctype>
#include <string>
#include <utility>

#include "bytes.h"

namespace nebuild {

// Cuts a script held in memory into tokens, one for each call of Next. Next skips blanks and
// comments, then lets the first character choose the token's kind and moves at_ past what it read.
// Text and position live in the Lexer, so tokens come strictly in order with no way back. At the
// end of the text, Next returns kEnd, and does so again on further calls.
struct Token {
  enum Kind { kWord, kNumber, kString, kPunct, kEnd } kind;
  std::string text;
  long number = 0;
  int line = 0;
};

class Lexer {
 public:
  Lexer(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}

  Token Next() {
    SkipBlanks();
    // The line is taken after the skipping, so it is the token's own; kEnd stands unless a branch
    // below replaces it.
    Token token{Token::kEnd, "", 0, line_};
    if (at_ >= text_.size()) return token;
    const char c = text_[at_];
    if (c == '"') {
      token.kind = Token::kString;
      token.text = ReadString();
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t used = 0;
      // Base 0 lets the prefix choose the base: 0x10 gives 16, 010 gives 8. For 12ab, used is 2
      // and ab becomes the next word.
      token.number = std::stol(text_.substr(at_), &used, 0);
      token.kind = Token::kNumber;
      at_ += used;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
      std::size_t end = at_ + 1;
      while (end < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) {
        ++end;
      }
      token.kind = Token::kWord;
      token.text = text_.substr(at_, end - at_);
      at_ = end;
    } else {
      token.kind = Token::kPunct;
      token.text = std::string(1, c);
      ++at_;
    }
    return token;
  }

  [[noreturn]] void Error(int line, const std::string& what) const {
    Fail(path_ + ":" + std::to_string(line), what);
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        // Comments stop before their newline and strings refuse one, so counting here covers every
        // line.
        ++line_;
        ++at_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else if (text_.compare(at_, 2, "//") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  // A quoted text with the escapes \n \t \\ \" and a doubled quote for a quote.
  std::string ReadString() {
    std::string out;
    const int start = line_;
    ++at_;
    for (;;) {
      if (at_ >= text_.size() || text_[at_] == '\n') Error(start, "unterminated string");
      const char c = text_[at_++];
      if (c == '"') {
        // "a""b" yields a"b as one token, while a blank between the quotes yields two tokens.
        if (at_ < text_.size() && text_[at_] == '"') {
          out += '"';
          ++at_;
          continue;
        }
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Error(start, "unterminated string");
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        default:
          Error(start, std::string("unknown escape \\") + e);
      }
    }
  }

  std::string text_;
  std::string path_;
  std::size_t at_ = 0;
  int line_ = 1;
};

}  // namespace nebuild
