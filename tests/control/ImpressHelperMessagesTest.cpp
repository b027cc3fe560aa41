#include <gtest/gtest.h>

#include "varelo/control/ImpressHelperMessages.h"

namespace varelo::impressHelper {
namespace {

using Reading = PresentationBridge::Reading;
using Error = PresentationBridge::Error;
using Kind = PresentationBridge::Command::Kind;

TEST(ImpressHelperMessages, RequestsNameTheirOperationAndOnlyGoToASlide) {
    EXPECT_EQ(requestLine(1, std::nullopt), R"({"id":1,"op":"read"})");
    EXPECT_EQ(requestLine(2, PresentationBridge::Command{Kind::startFromCurrent, 0}),
              R"({"id":2,"op":"startFromCurrent"})");
    EXPECT_EQ(requestLine(3, PresentationBridge::Command{Kind::goTo, 4}),
              R"({"id":3,"op":"goTo","slide":4})");
}

TEST(ImpressHelperMessages, MessagesAreReadForWhatTheySay) {
    const Reading full{2, 5, true, "Notes", "Deck"};
    const Reading editor{std::nullopt, 5, false, std::nullopt, std::nullopt};
    const struct {
        std::string line;
        HelperMessage expected;
    } cases[] = {
        {R"({"id":7,"reading":{"slide":2,"count":5,"playing":true,"notes":"Notes","title":"Deck"}})",
         Answer{7, full}},
        {R"({"id":7,"reading":{"slide":null,"count":5,"playing":false}})", Answer{7, editor}},
        {R"({"id":8,"done":true})", Answer{8, Answer::Done{}}},
        {R"({"id":9,"error":"refused","message":"no show plays"})", Answer{9, Error::refused}},
        {R"({"id":9,"error":"notReached"})", Answer{9, Error::notReached}},
        {R"({"event":"changed","what":"slide"})", Changed{}},
        {R"({"event":"gone","message":"bridge disposed"})", Gone{"bridge disposed"}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(parseHelperLine(each.line), std::optional<HelperMessage>(each.expected))
            << each.line;
    }
}

TEST(ImpressHelperMessages, LinesOfAnotherShapeOrSenseAreNoMessages) {
    for (const char* line :
         {"", "Warning: javaldx failed", "[1,2]", R"({"id":"7","done":true})", R"({"id":7})",
          R"({"id":7,"done":false})", R"({"id":7,"error":"exploded"})",
          R"({"id":7,"reading":{"slide":2,"count":5}})",  // no playing
          R"({"id":7,"reading":{"slide":"2","count":5,"playing":true}})",
          R"({"id":7,"reading":{"slide":0,"count":5,"playing":true}})",
          R"({"id":7,"reading":{"slide":6,"count":5,"playing":true}})",
          R"({"id":7,"reading":{"count":-1,"playing":false}})",
          R"({"id":7,"reading":{"count":5,"playing":false,"notes":3}})", R"({"event":"exploded"})",
          R"({"event":1})"}) {
        EXPECT_EQ(parseHelperLine(line), std::nullopt) << line;
    }
}

}  // namespace
}  // namespace varelo::impressHelper
