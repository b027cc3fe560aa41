#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varelo/protocol/Enumeration.h"
#include "varelo/protocol/HandshakeError.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

// Every case, in order, by name; lookup is exact; the JSON form is the name.
template <typename E>
void expectCases(const std::vector<std::string>& names) {
    const auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
        EXPECT_EQ(caseName(cases[i]), names[i]);
        EXPECT_EQ(caseFromName<E>(names[i]), cases[i]);

        std::string capitalised = names[i];
        capitalised[0] = static_cast<char>(std::toupper(capitalised[0]));
        EXPECT_EQ(caseFromName<E>(capitalised), std::nullopt);
        EXPECT_EQ(caseFromName<E>(names[i] + " "), std::nullopt);

        if constexpr (JsonValue<E>) {
            EXPECT_EQ(encode(cases[i]).value(), "\"" + names[i] + "\"");
            EXPECT_EQ(decode<E>("\"" + names[i] + "\"").value(), cases[i]);
            EXPECT_FALSE(decode<E>("\"" + capitalised + "\"").ok());
        }
    }
    EXPECT_EQ(caseFromName<E>(""), std::nullopt);
    if constexpr (JsonValue<E>) {
        EXPECT_EQ(decode<E>("0").error().kind, DecodeError::Kind::typeMismatch);
        EXPECT_EQ(decode<E>("\"unknown\"").error().kind, DecodeError::Kind::invalidValue);
    }
}

TEST(Enumeration, ListsNamesAndReadsEveryEnumeration) {
    expectCases<PresentationApp>(
        {"keynote", "powerPoint", "googleSlides", "pdf", "impress", "other"});
    expectCases<BlankScreen>({"none", "black", "white"});
    expectCases<PointerTool>({"laser", "spotlight", "magnifier", "pen"});
    expectCases<PointerColor>({"red", "green", "blue", "yellow", "magenta", "white"});
    expectCases<SlideCommand>(
        {"next", "previous", "first", "last", "startFromBeginning", "startFromCurrent", "end"});
    expectCases<HostPermission>({"accessibility", "screenRecording", "automation"});
    expectCases<ClientHello::Mode>({"resume", "pair"});
    expectCases<RejectReason>({"unknownDevice", "versionMismatch", "denied", "protocolError"});
    expectCases<HandshakeError>({"unexpectedMessage", "badProof", "badCommitment", "wrongHost"});
}

TEST(Enumeration, WorksAtCompileTime) {
    static_assert(caseFromName<SlideCommand>("end") == SlideCommand::end);
    static_assert(caseName(PointerTool::pen) == "pen");
    static_assert(allCases<BlankScreen>().back() == BlankScreen::white);
}

}  // namespace
}  // namespace varelo
