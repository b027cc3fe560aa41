#pragma once

// The helper's connection to one LibreOffice, over the named UNO pipe it
// opens when its profile asks it to: readings of its presentation and the
// slide commands, carried out by the calls that leave the document as it
// was (no presentation property is ever set, so the user is never asked to
// save), and the listeners that report changes.
//
// Used from the main thread only. Calls throw what UNO throws:
// com::sun::star::lang::DisposedException once LibreOffice has gone, other
// UNO exceptions when it refused; Refusal for what this refuses itself.

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <rtl/ref.hxx>
#include <stdexcept>
#include <string>

#include "ChangeListener.h"

namespace varelo::impress {

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ImpressSession {
public:
    // What the notes and the title are cut to, in bytes of UTF-8.
    static constexpr std::size_t notesLimit = 64 * 1024;
    static constexpr std::size_t titleLimit = 1024;

    explicit ImpressSession(ChangeListener::Changed changed);

    // Connects to uno:pipe,name=<pipe>; throws NoConnectException when
    // nothing answers there.
    void connect(const std::string& pipe);

    // {slide, count, playing, notes, title}: the show's slide while one
    // plays, else the editor's.
    [[nodiscard]] nlohmann::json read();
    // One of startFromFirst, startFromCurrent, next, previous, first, last,
    // goTo (with `slide` from 1) and end.
    void perform(const std::string& op, std::int64_t slide);

    // Follows the show that plays now, if it is not followed yet: its
    // listener belongs to that show alone and hears nothing of the next.
    void watchShow();
    // Lets go of LibreOffice's objects and closes the connection.
    void close();

private:
    using Component = com::sun::star::uno::Reference<com::sun::star::lang::XComponent>;
    using Controller =
        com::sun::star::uno::Reference<com::sun::star::presentation::XSlideShowController>;

    // The document with a running show, else the one in front, else any
    // presentation; throws Refusal when there is none.
    [[nodiscard]] Component document();
    // The running show of a presentation document, if one runs.
    [[nodiscard]] static Controller runningShow(const Component& document);
    void start(const Component& document, std::int64_t pageIndex);
    // Listens to this show (none: no show runs), unless it already does.
    void follow(const Controller& show);

    com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> remote_;
    com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> desktop_;
    rtl::Reference<ChangeListener> listener_;
    Controller watched_;
};

}  // namespace varelo::impress
