// The three role questionnaires: explanation and handle abbreviation, two screens of questions,
// the plain answers file, the closing message and the encoding into the application file.
#pragma once

#include "pstring.h"

namespace joinform {

// Every answer a questionnaire asks, kept for the whole run; the next questionnaire overwrites
// them. Each holds at most 126 typed characters (the line editor's limit).
struct Answers {
  PString abbreviation;  // upper-cased, at most 8 characters; names both files
  PString handle;
  PString real_name;
  PString age;
  PString voice_number;
  PString data_number;
  PString years_computing;
  PString years_modeming;
  PString modem_speed;
  PString references[5];
  PString board_references[3];
  PString board_name;
  PString bbs_number;
  PString sites[3];
  PString comments[10];
};

// The answers of the last questionnaire.
const Answers& LastAnswers();

// Each runs its role's questionnaire to the end, with no way to cancel, writes the plain answers
// file and has it encoded into the application file. The caller draws the menu again.
void CourierApplication();
void SupplierApplication();
void DistSiteApplication();

}  // namespace joinform
