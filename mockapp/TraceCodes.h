// Login codes in a trace, described without their text.
//
// A trace never holds a code: the recorder notes, for each code a host text carries, a number that stands
// for that code in the run (the same code gets the same number), its length and its alphabet (the classes of
// characters it is made of: "0-9", "a-f" or "a-z", "A-F" or "A-Z", then each of "-", "_", "." it holds).
// A replay gives the game a stand-in of that length and alphabet, the same stand-in for the same number, so
// a game that checks or slices its code takes the same path and the same time as in the recording.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Kor::MockApp {

struct CodeShape {
    int id = 0;  // from 1, per distinct code of the run
    size_t length = 0;
    std::string alphabet;
    bool operator==(const CodeShape&) const = default;
};

// The alphabet of a code ("" when it holds a character outside every class: no stand-in can be made).
std::string CodeAlphabet(std::string_view code);

// Every login code (a text under "code", at any depth, JSON texts in strings included) that json carries, in
// the walk order of eng::ForEachSecretInJson.
std::vector<std::string> CodesIn(std::string_view json);

// A code of the shape's length drawn from its alphabet, fixed by its id; "" when the alphabet is empty or
// unknown.
std::string StandInCode(const CodeShape& shape);

// Numbers the codes of one run (main thread): the same code, the same id. Only a digest of each code is kept.
class CodeNumbering {
  public:
    std::vector<CodeShape> ShapesIn(std::string_view json);
    void Clear() { digests_.clear(); }

  private:
    std::vector<std::string> digests_;  // index + 1 = id
};

}  // namespace Kor::MockApp
