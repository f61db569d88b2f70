/*
 * Gets a password from standard input, as a single line when input is redirected and with prompts
 * and echo off when it is a terminal. Both ways go through read_line, so length limit and line end
 * are treated alike. EchoOff puts the terminal back when read_password returns or throws.
 */
#include "password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <sodium.h>

namespace {

constexpr std::size_t MAX_PASSWORD = 1024;

// Turns the terminal's echo off for its lifetime.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) throw std::runtime_error("The terminal's settings could not be read.");
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still shows the Enter key's line break, so the next output starts on its own line.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also drops input typed before the echo went off.
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) throw std::runtime_error("The terminal's echo could not be turned off.");
  }
  ~EchoOff() { tcsetattr(fd_, TCSAFLUSH, &saved_); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
};

// One line from `fd`, read byte by byte so nothing of it stays in a buffer of
// stdio's; the line end is dropped.
tallemor::SecretBytes read_line(int fd) {
  tallemor::SecretBytes line(MAX_PASSWORD);
  std::size_t length = 0;
  bool any = false;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input and read errors end the line just as '\n' does; an interrupted read is tried
    // again.
    if (got <= 0 || byte == '\n') break;
    any = true;
    if (length == line.size()) throw std::runtime_error("The password is longer than 1024 bytes.");
    line.data()[length++] = byte;
    sodium_memzero(&byte, 1);
  }
  // An empty line counts as no password, but a lone "\r\n" gets past this and yields an empty one.
  if (!any) throw std::runtime_error("No password was given.");
  if (length > 0 && line.data()[length - 1] == '\r') --length;
  line.shrink_to(length);
  return line;
}

}  // namespace

tallemor::SecretBytes read_password(std::string_view prompt, bool confirm) {
  if (!isatty(STDIN_FILENO)) return read_line(STDIN_FILENO);
  // Echo goes off before the prompt appears, so an answer typed at the prompt is neither shown nor
  // flushed away.
  EchoOff quiet(STDIN_FILENO);
  std::fprintf(stderr, "%.*s", static_cast<int>(prompt.size()), prompt.data());
  std::fflush(stderr);
  tallemor::SecretBytes password = read_line(STDIN_FILENO);
  if (confirm) {
    std::fputs("Once more: ", stderr);
    std::fflush(stderr);
    const tallemor::SecretBytes again = read_line(STDIN_FILENO);
    // sodium_memcmp compares one given length, so the sizes must be found equal first.
    if (again.size() != password.size() || sodium_memcmp(again.data(), password.data(), password.size()) != 0) {
      throw std::runtime_error("The two passwords differ.");
    }
  }
  return password;
}
