// older_forms.h: the stored forms of the verification code that
// installations of earlier versions hold on line 1 of verify.dat, written as
// those versions wrote them: the reference of the tests that such an
// installation still logs in and is then stored hashed.
#pragma once

#include "runtime.h"

#include <string>

namespace olderforms {

// The scrambled form: three numbers between the filler runs, the marker
// run, the shift digit (1 to 8; 0 draws one) and the code with every byte
// lowered by the shift.
inline std::string scrambled_code(const std::string& code, int shift = 0) {
  if (shift == 0) shift = static_cast<int>(random_below(8)) + 1;
  std::string out = std::to_string(random_number() >> 1) + "fZqWxJbVy" + std::to_string(random_number() >> 1) +
                    "kTrUsLmPoNe" + std::to_string(random_number() >> 1) + "GhDa" + static_cast<char>('0' + shift);
  for (unsigned char c : code) out += static_cast<char>(static_cast<unsigned char>(c - shift));
  return out;
}

}  // namespace olderforms
