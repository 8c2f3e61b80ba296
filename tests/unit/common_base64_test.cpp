#include "common/base64.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Each case through both forms: into a buffer of exactly the size announced, and into a string
// (which carries NUL bytes, as a picture's do).
TEST(Base64, EncodesLikeRfc4648) {
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"sljm:lqatobpj", "c2xqbTpscWF0b2Jwag=="},
        {"\xff\xfe\x80", "//6A"},
        {std::string("\0\x89PNG\0", 6), "AIlQTkcA"},
    };
    for (const Case& c : cases) {
        std::string out(base64Length(c.in.size()) + 1, '*');
        encodeBase64(c.in.data(), c.in.size(), out.data());
        EXPECT_STREQ(out.c_str(), c.out) << c.in;
        EXPECT_EQ(out.size() - 1, std::strlen(c.out)) << "size for " << c.in;
        EXPECT_EQ(encodeBase64(c.in), c.out) << c.in;
    }
}
