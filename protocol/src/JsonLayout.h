/*
 * Ties the names used in the JSON to the C++ members that hold the values, as compile-time tuples
 * of name and member pointer. Each specialisation of Layout stands for one record or one message
 * case and holds data only, so reading and writing can follow the same table. A string here is the
 * wire format, while the member beside it can be renamed without touching what is sent. Records
 * such as ToolStyle have a table of their own, and a case that carries one names just the member
 * holding it. ClientHello is both a record and a case, so it has a second table.
 */
#pragma once

// The members of every record and message case on the wire, in the order they
// are written. A case with one unlabelled payload holds it in "_0".
//
// Internal to the protocol library.

#include "JsonCodec.h"
#include "varelo/protocol/ClientHello.h"
#include "varelo/protocol/ClientMessage.h"
#include "varelo/protocol/DisplayInfo.h"
#include "varelo/protocol/HandshakeMessage.h"
#include "varelo/protocol/HostInfo.h"
#include "varelo/protocol/PresentationStatus.h"
#include "varelo/protocol/ServerMessage.h"
#include "varelo/protocol/ToolStyle.h"

namespace varelo::codec {

// ---- Records ----------------------------------------------------------------

template <>
struct Layout<ToolStyle> {
    static constexpr auto fields =
        std::tuple{field("tool", &ToolStyle::tool), field("color", &ToolStyle::color),
                   field("size", &ToolStyle::size), field("trail", &ToolStyle::trail)};
};

template <>
struct Layout<DisplayInfo> {
    static constexpr auto fields =
        std::tuple{field("id", &DisplayInfo::id), field("name", &DisplayInfo::name),
                   field("width", &DisplayInfo::width), field("height", &DisplayInfo::height),
                   field("isMain", &DisplayInfo::isMain)};
};

template <>
struct Layout<PresentationStatus> {
    using S = PresentationStatus;
    // slide, notes and appOverride can be empty, yet their entries look like the rest: that a
    // value may be absent shows in the member's type, not in this table. app is what the last
    // reading named, appOverride what a setApp chose.
    static constexpr auto fields = std::tuple{
        field("app", &S::app),
        field("appName", &S::appName),
        field("isPlaying", &S::isPlaying),
        field("slide", &S::slide),
        field("slideCount", &S::slideCount),
        field("notes", &S::notes),
        field("blank", &S::blank),
        field("appOverride", &S::appOverride),
    };
};

template <>
struct Layout<HostInfo> {
    static constexpr auto fields = std::tuple{
        field("name", &HostInfo::name),
        field("platform", &HostInfo::platform),
        field("appVersion", &HostInfo::appVersion),
        field("displays", &HostInfo::displays),
        field("presentationDisplay", &HostInfo::presentationDisplay),
        field("missingPermissions", &HostInfo::missingPermissions),
    };
};

// ---- Client messages --------------------------------------------------------

template <>
struct Layout<ClientMessage::Slide> {
    // The table covers what stands inside the case's own object. The case name around it, like
    // "setApp" in the example further down, is not listed here.
    static constexpr auto fields = std::tuple{field("_0", &ClientMessage::Slide::command)};
};

template <>
struct Layout<ClientMessage::GoToSlide> {
    // No range is set here. A slide number of 0 can reach the model, which has to cope with it.
    static constexpr auto fields = std::tuple{field("_0", &ClientMessage::GoToSlide::slide)};
};

template <>
struct Layout<ClientMessage::Blank> {
    static constexpr auto fields = std::tuple{field("_0", &ClientMessage::Blank::screen)};
};

template <>
struct Layout<ClientMessage::PointerStart> {
    using M = ClientMessage::PointerStart;
    // x and y are fractions of the display, so 0.5 is its middle. The style travels with the start
    // of a gesture, and the moves that follow carry a position alone.
    static constexpr auto fields =
        std::tuple{field("style", &M::style), field("x", &M::x), field("y", &M::y)};
};

template <>
struct Layout<ClientMessage::PointerMove> {
    using M = ClientMessage::PointerMove;
    static constexpr auto fields = std::tuple{field("x", &M::x), field("y", &M::y)};
};

template <>
struct Layout<ClientMessage::PointerEnd> {
    // An empty tuple says that the case has no payload. The specialisation is still written out,
    // so the case has a table like its neighbours.
    static constexpr auto fields = std::tuple{};
};

template <>
struct Layout<ClientMessage::ClearDrawings> {
    static constexpr auto fields = std::tuple{};
};

template <>
struct Layout<ClientMessage::SelectDisplay> {
    static constexpr auto fields = std::tuple{field("_0", &ClientMessage::SelectDisplay::display)};
};

// Optional: {"setApp":{}} and {"setApp":{"_0":null}} both mean "detect it".
template <>
struct Layout<ClientMessage::SetApp> {
    static constexpr auto fields = std::tuple{field("_0", &ClientMessage::SetApp::app)};
};

template <>
struct Layout<ClientMessage::Ping> {
    static constexpr auto fields = std::tuple{};
};

// ---- Server messages --------------------------------------------------------

template <>
struct Layout<ServerMessage::Welcome> {
    // Carries the complete host info, not a difference, so the same case serves as greeting and as
    // update when displays or permissions change.
    static constexpr auto fields = std::tuple{field("_0", &ServerMessage::Welcome::info)};
};

template <>
struct Layout<ServerMessage::Status> {
    static constexpr auto fields = std::tuple{field("_0", &ServerMessage::Status::status)};
};

template <>
struct Layout<ServerMessage::Notice> {
    static constexpr auto fields = std::tuple{field("_0", &ServerMessage::Notice::text)};
};

template <>
struct Layout<ServerMessage::Pong> {
    static constexpr auto fields = std::tuple{};
};

// ---- Handshake --------------------------------------------------------------

template <>
struct Layout<ClientHello> {
    static constexpr auto fields = std::tuple{
        field("version", &ClientHello::version),   field("mode", &ClientHello::mode),
        field("deviceID", &ClientHello::deviceID), field("deviceName", &ClientHello::deviceName),
        field("key", &ClientHello::key),           field("nonce", &ClientHello::nonce),
    };
};

// The clientHello case carries the record unlabelled.
template <>
struct CaseLayout<ClientHello> {
    // The case type is the record itself, so there is no member to point at and WholeField stands
    // for the whole object. The six members above end up one level deeper, inside "_0", instead of
    // directly in the case's object.
    static constexpr auto fields = std::tuple{WholeField<ClientHello>{"_0"}};
};

template <>
struct Layout<HandshakeMessage::ServerHello> {
    using M = HandshakeMessage::ServerHello;
    // The wire says macID and macName where the members say hostID and hostName. The strings must
    // stay when the members are renamed, or the other side no longer finds them.
    static constexpr auto fields =
        std::tuple{field("macID", &M::hostID), field("macName", &M::hostName),
                   field("key", &M::key), field("nonce", &M::nonce), field("proof", &M::proof)};
};

template <>
struct Layout<HandshakeMessage::ClientFinish> {
    // A single payload, but a labelled one: it goes under "proof", not "_0".
    static constexpr auto fields =
        std::tuple{field("proof", &HandshakeMessage::ClientFinish::proof)};
};

template <>
struct Layout<HandshakeMessage::PairCommit> {
    using M = HandshakeMessage::PairCommit;
    // Starts with the same three entries as ServerHello, then holds a commitment in place of nonce
    // and proof.
    static constexpr auto fields =
        std::tuple{field("macID", &M::hostID), field("macName", &M::hostName),
                   field("key", &M::key), field("commitment", &M::commitment)};
};

template <>
struct Layout<HandshakeMessage::PairNonce> {
    // Has the same shape as PairReveal below, so the contents cannot tell the two apart; the case
    // name has to.
    static constexpr auto fields = std::tuple{field("_0", &HandshakeMessage::PairNonce::nonce)};
};

template <>
struct Layout<HandshakeMessage::PairReveal> {
    static constexpr auto fields = std::tuple{field("_0", &HandshakeMessage::PairReveal::nonce)};
};

template <>
struct Layout<HandshakeMessage::PairConfirm> {
    static constexpr auto fields =
        std::tuple{field("proof", &HandshakeMessage::PairConfirm::proof)};
};

template <>
struct Layout<HandshakeMessage::PairAccepted> {
    static constexpr auto fields =
        std::tuple{field("proof", &HandshakeMessage::PairAccepted::proof)};
};

template <>
struct Layout<HandshakeMessage::Reject> {
    static constexpr auto fields = std::tuple{field("_0", &HandshakeMessage::Reject::reason)};
};

}  // namespace varelo::codec
