// Errors that cross between Lua and C++.
//
// LuaException: a Lua error seen from C++ (a failed script, a failed call of a Lua function). Its text is the
// Lua message (with the "file:line:" prefix Lua gives it) followed by the Lua traceback.
//
// ScriptError / ArgError: thrown by bound C++ code to raise an error in the calling script. The binding's
// trampoline catches them (and every other std::exception) and turns them into Lua errors, so no C++
// exception ever crosses a Lua frame.
#pragma once

#include <stdexcept>
#include <string>

namespace luab {

class LuaException : public std::runtime_error {
  public:
    LuaException(std::string message, std::string traceback)
        : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
          message_(std::move(message)),
          traceback_(std::move(traceback)) {}

    // The Lua error message, e.g. "main.lua:3: attempt to call a nil value".
    const std::string& message() const { return message_; }
    // "stack traceback:\n\t..." or empty when no Lua code was running.
    const std::string& traceback() const { return traceback_; }

  private:
    std::string message_;
    std::string traceback_;
};

// An error raised by bound C++ code on behalf of the calling script. The script sees "file:line: <text>".
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A bad argument of a bound function. The script sees "file:line: bad argument #<n> to '<fn>' (<text>)".
class ArgError : public ScriptError {
  public:
    ArgError(int index, const std::string& text) : ScriptError(text), index_(index) {}
    // Stack index of the argument (1 is the first; for methods 1 is self).
    int index() const { return index_; }

  private:
    int index_;
};

}  // namespace luab
