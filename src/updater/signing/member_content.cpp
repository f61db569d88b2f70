/*
 * Compares sizes, then one checksum; an empty optional equals no value, so unreadable content
 * never matches.
 */
#include "member_content.h"

namespace tallemor {

bool holds_member(const HeldContent& held, const MemberIdentity& member) {
  if (held.size != member.size) return false;
  return member.signed_hash != nullptr ? held.hash() == *member.signed_hash : held.crc() == member.crc;
}

}  // namespace tallemor
