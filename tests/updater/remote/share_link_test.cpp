#include <gtest/gtest.h>

#include "remote_access.h"

namespace tallemor {
namespace {

struct LinkCase {
  const char* name;
  const char* given;
  const char* expected;
};

class ShareLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ShareLink, RewritesToTheDirectDownloadHost) {
  EXPECT_EQ(_normalize_dropbox_url(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShareLink,
    ::testing::Values(
        LinkCase{"SharingParametersDropped", "https://www.dropbox.com/s/abc123/game.zip?st=tok&e=2&raw=1&dl=0",
                 "https://dl.dropboxusercontent.com/s/abc123/game.zip?dl=1"},
        LinkCase{"OtherParametersKeptInOrder",
                 "https://www.dropbox.com/scl/fi/xyz/game.zip?rlkey=k1&st=tok&dl=0&v=&rlkey=k2",
                 "https://dl.dropboxusercontent.com/scl/fi/xyz/game.zip?rlkey=k2&dl=1&v="},
        LinkCase{"NamesComparedWithoutCase", "https://www.dropbox.com/s/x/a.zip?ST=1&E=2&Raw=1&DL=0",
                 "https://dl.dropboxusercontent.com/s/x/a.zip?DL=0&dl=1"},
        LinkCase{"NameWithoutValueKeptBlank", "https://dropbox.com/s/x/a.zip?flag&&x=1",
                 "https://dl.dropboxusercontent.com/s/x/a.zip?flag=&x=1&dl=1"},
        LinkCase{"FormEncodedAgain", "https://www.dropbox.com/s/x/a.zip?n=a b+c%2fd%C3%A9%7e*",
                 "https://dl.dropboxusercontent.com/s/x/a.zip?n=a+b+c%2Fd%C3%A9~%2A&dl=1"},
        LinkCase{"SchemePortUserAndFragmentReplaced", "  http://user@WWW.DropBox.com:8080/s/x/a.zip?dl=0#frag  ",
                 "https://dl.dropboxusercontent.com/s/x/a.zip?dl=1"},
        LinkCase{"ContentDomain", "https://uc123.dl.dropboxusercontent.com/cd/0/get/x?e=1",
                 "https://dl.dropboxusercontent.com/cd/0/get/x?dl=1"},
        LinkCase{"NoPathNoQuery", "https://www.dropbox.com", "https://dl.dropboxusercontent.com?dl=1"},
        LinkCase{"OtherHostOnlyTrimmed", "  ftp://files.example.org/dropbox.com/a.zip?st=1&dl=0#x ",
                 "ftp://files.example.org/dropbox.com/a.zip?st=1&dl=0#x"},
        LinkCase{"DomainInUserPartOnly", "https://www.dropbox.com@evil.example/a.zip?dl=0",
                 "https://www.dropbox.com@evil.example/a.zip?dl=0"},
        LinkCase{"NoNetLocationWithoutSlashes", "www.dropbox.com/s/x/a.zip?dl=0", "www.dropbox.com/s/x/a.zip?dl=0"},
        LinkCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
