/*
 * Gets a password from standard input on Windows. A console is read as UTF-16 with echo off and
 * converted to UTF-8, while redirected input is taken as bytes up to the line's end. EchoOff
 * restores the console mode when read_password returns or throws.
 */
#include "password_prompt.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace {

constexpr std::size_t MAX_PASSWORD = 1024;

// Turns the console's echo off for its lifetime.
class EchoOff {
 public:
  explicit EchoOff(HANDLE console) : console_(console) {
    if (!GetConsoleMode(console_, &saved_)) throw std::runtime_error("The console's settings could not be read.");
    // Only the echo bit changes; line input stays as it was, and the saved mode is put back whole.
    if (!SetConsoleMode(console_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
      throw std::runtime_error("The console's echo could not be turned off.");
    }
  }
  ~EchoOff() { SetConsoleMode(console_, saved_); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE console_;
  DWORD saved_ = 0;
};

// UTF-16 from the console, wiped once converted.
class WideSecret {
 public:
  // The full size is allocated at once and never grows, so no reallocation can leave an unwiped
  // copy behind.
  WideSecret() : text_(MAX_PASSWORD) {}
  ~WideSecret() { sodium_memzero(text_.data(), text_.size() * sizeof(wchar_t)); }
  WideSecret(const WideSecret&) = delete;
  WideSecret& operator=(const WideSecret&) = delete;
  wchar_t* data() { return text_.data(); }
  std::size_t size() const { return text_.size(); }

 private:
  std::vector<wchar_t> text_;
};

tallemor::SecretBytes read_console_line(HANDLE console) {
  WideSecret wide;
  DWORD length = 0;
  if (!ReadConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &length, nullptr)) {
    throw std::runtime_error("No password was given.");
  }
  while (length > 0 && (wide.data()[length - 1] == L'\n' || wide.data()[length - 1] == L'\r')) --length;
  // One UTF-16 unit needs at most three bytes of UTF-8, and a surrogate pair takes four for its
  // two units, so 3072 bytes hold any 1024 units.
  tallemor::SecretBytes line(MAX_PASSWORD * 3);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length),
                                       reinterpret_cast<char*>(line.data()), static_cast<int>(line.size()), nullptr, nullptr);
  // WideCharToMultiByte returns 0 on failure, but also for the zero units of a bare Enter, which
  // is accepted as an empty password.
  if (size < 0 || (size == 0 && length > 0)) throw std::runtime_error("The password could not be read.");
  line.shrink_to(static_cast<std::size_t>(size));
  return line;
}

tallemor::SecretBytes read_input_line(HANDLE input) {
  tallemor::SecretBytes line(MAX_PASSWORD);
  std::size_t length = 0;
  bool any = false;
  for (;;) {
    unsigned char byte = 0;
    DWORD got = 0;
    // Reading single bytes leaves whatever follows the line unread for a later reader. A failed
    // read ends the line like the end of input.
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0 || byte == '\n') break;
    any = true;
    if (length == line.size()) throw std::runtime_error("The password is longer than 1024 bytes.");
    line.data()[length++] = byte;
  }
  // An empty line is refused here, unlike at the console; a lone "\r\n" still gives an empty
  // password.
  if (!any) throw std::runtime_error("No password was given.");
  if (length > 0 && line.data()[length - 1] == '\r') --length;
  line.shrink_to(length);
  return line;
}

}  // namespace

tallemor::SecretBytes read_password(std::string_view prompt, bool confirm) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or a file, which is how redirected input is told from a
  // console.
  if (!GetConsoleMode(input, &mode)) return read_input_line(input);
  EchoOff quiet(input);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(error, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  tallemor::SecretBytes password = read_console_line(input);
  // With echo off the Enter key isn't shown either, so the line break is written here.
  WriteFile(error, "\r\n", 2, &written, nullptr);
  if (confirm) {
    WriteFile(error, "Once more: ", 11, &written, nullptr);
    const tallemor::SecretBytes again = read_console_line(input);
    WriteFile(error, "\r\n", 2, &written, nullptr);
    // Sizes are compared first because sodium_memcmp reads the same number of bytes from both.
    if (again.size() != password.size() || sodium_memcmp(again.data(), password.data(), password.size()) != 0) {
      throw std::runtime_error("The two passwords differ.");
    }
  }
  return password;
}
