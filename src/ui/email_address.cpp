/*
 * Judges an address's rough shape on a trimmed copy; the caller's text stays untrimmed.
 */
#include "email_address.h"

#include <string>

#include "text.h"

namespace tallemor {

bool looks_like_email(std::string_view raw) {
  const std::string email = trim_whitespace(raw);
  if (email.empty() || email.find(' ') != std::string::npos) {
    return false;
  }
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0) {
    return false;
  }
  // For "a@", at + 1 equals the size, which substr allows: the domain is empty and fails below.
  const std::string_view domain = std::string_view(email).substr(at + 1);
  return !domain.empty() && domain.find('.') != std::string_view::npos;
}

}  // namespace tallemor
