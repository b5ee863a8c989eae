#include "support/QtPrinters.h"

#include "backend/BackendClient.h"
#include "backend/RecordCall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// "code" as the answers bring it: integers, integral doubles and numeric
// texts are codes; anything else, out-of-range doubles included, is none.
TEST(AnswerCode, ReadsOnlyWhatIsAnIntegerInRange)
{
    struct Case {
        const char *answer;
        std::optional<int> code;
    };
    const Case cases[] = {
        {R"({"code":0})", 0},
        {R"({"code":"0"})", 0},
        {R"({"code":" 403 "})", 403},
        {R"({"code":30.0})", 30},
        {R"({"code":-1.0})", -1},
        {R"({"code":2147483647.0})", 2147483647},
        {R"({"code":-2147483648.0})", -2147483647 - 1},
        {R"({"code":2147483648.0})", std::nullopt},
        {R"({"code":1e20})", std::nullopt},
        {R"({"code":-1e300})", std::nullopt},
        {R"({"code":1.5})", std::nullopt},
        {R"({"code":4294967296})", std::nullopt},
        {R"({"code":"E7"})", std::nullopt},
        {R"({"code":null})", std::nullopt},
        {R"({"msg":"没有code"})", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto j = nlohmann::json::parse(c.answer);
        EXPECT_EQ(st::ReadCode(j), c.code) << c.answer;
    }
}

// A huge code is a refusal whose code cannot be read, never a success.
TEST(AnswerCode, HugeCodeIsNoSuccess)
{
    for (const char *text : {R"({"code":1e20,"msg":"x"})", R"({"code":-1e300,"msg":"x"})"}) {
        const st::Answer a = st::ReadAnswer(QString::fromUtf8(text));
        EXPECT_FALSE(a.ok()) << text;
        EXPECT_EQ(a.code(), 1) << text;
    }
}

} // namespace
