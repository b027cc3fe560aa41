/*
 * Carries out the host's readings and slide commands as UNO calls on a LibreOffice reached through
 * a pipe. connect() has to succeed first, since the other calls go through the desktop_ it sets.
 * Each reading or command picks its document and running show anew, so documents may open and
 * close between calls. The one thing remembered is watched_, the show that has the listener;
 * read(), start() and watchShow() keep it current through follow(). Refusals and UNO exceptions
 * pass to the caller, except in close().
 */
#include "ImpressSession.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationPage.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>
#include <string>

namespace varelo::impress {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

constexpr char presentationService[] = "com.sun.star.presentation.PresentationDocument";

// UTF-8 without control characters other than line breaks and tabs (they
// would grow six-fold as JSON escapes), cut to at most `limit` bytes on a
// character's boundary.
std::string utf8(const OUString& text, std::size_t limit) {
    std::string bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
    std::erase_if(bytes, [](char byte) {
        // char may be signed: without the cast, the bytes of non-ASCII characters would be
        // negative, count as below 0x20 and be erased.
        const auto code = static_cast<unsigned char>(byte);
        return (code < 0x20 && byte != '\n' && byte != '\t') || code == 0x7F;
    });
    if (bytes.size() > limit) {
        // bytes[end] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut
        // would split a character, so it moves back. With limit 5 and "abcd" followed by the two
        // bytes C3 A9, end goes from 5 (A9) to 4 (C3), and "abcd" is left.
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
            --end;
        }
        bytes.resize(end);
    }
    return bytes;
}

// The host gets null, not an empty string, where there is no title or there are no notes.
nlohmann::json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The text of a slide's notes: its notes shape; failing that, the other text
// shapes of its notes page (decks from other programs may carry their notes
// so), but never the shape that pictures the slide itself.
std::string notesOf(const Reference<css::drawing::XDrawPage>& page) {
    Reference<css::presentation::XPresentationPage> presentationPage(page, UNO_QUERY);
    if (!presentationPage.is()) {
        return {};
    }
    Reference<css::drawing::XShapes> shapes(presentationPage->getNotesPage(), UNO_QUERY);
    if (!shapes.is()) {
        return {};
    }
    OUString others;
    for (sal_Int32 i = 0; i < shapes->getCount(); ++i) {
        Reference<css::lang::XServiceInfo> shape(shapes->getByIndex(i), UNO_QUERY);
        Reference<css::text::XTextRange> text(shape, UNO_QUERY);
        if (!shape.is() || !text.is()) {
            continue;
        }
        // The notes shape wins wherever it stands on the page: text gathered from shapes before it
        // is dropped, and its own text is returned even when empty.
        if (shape->supportsService("com.sun.star.presentation.NotesShape")) {
            return utf8(text->getString(), ImpressSession::notesLimit);
        }
        if (!shape->supportsService("com.sun.star.presentation.PageShape")) {
            if (!others.isEmpty()) {
                others += "\n";
            }
            others += text->getString();
            // Stops gathering from a crowded page early. This length counts UTF-16 units; the
            // exact cut, in bytes, is made by utf8() below.
            if (static_cast<std::size_t>(others.getLength()) > ImpressSession::notesLimit) {
                break;
            }
        }
    }
    return utf8(others, ImpressSession::notesLimit);
}

// Prefers the title in the document's properties. One that is empty, or empty once its control
// characters are gone, falls through to the window's title.
std::string titleOf(const Reference<css::lang::XComponent>& document) {
    Reference<css::document::XDocumentPropertiesSupplier> properties(document, UNO_QUERY);
    if (properties.is()) {
        std::string title =
            utf8(properties->getDocumentProperties()->getTitle(), ImpressSession::titleLimit);
        if (!title.empty()) {
            return title;
        }
    }
    // The window's name: the file's name, "Untitled 1" for a new one.
    Reference<css::frame::XTitle> windowTitle(document, UNO_QUERY);
    return windowTitle.is() ? utf8(windowTitle->getTitle(), ImpressSession::titleLimit)
                            : std::string();
}

bool isPresentation(const Reference<css::uno::XInterface>& component) {
    Reference<css::lang::XServiceInfo> info(component, UNO_QUERY);
    return info.is() && info->supportsService(presentationService);
}

// Throws when the document is not a presentation, so callers pass only what isPresentation() has
// accepted.
Reference<css::presentation::XPresentation2> presentationOf(
    const Reference<css::lang::XComponent>& document) {
    Reference<css::presentation::XPresentationSupplier> supplier(document, UNO_QUERY_THROW);
    return Reference<css::presentation::XPresentation2>(supplier->getPresentation(),
                                                        UNO_QUERY_THROW);
}

// The slide the editor shows, if its view is one of slides.
Reference<css::drawing::XDrawPage> editorPage(const Reference<css::lang::XComponent>& document) {
    Reference<css::frame::XModel> model(document, UNO_QUERY);
    if (!model.is()) {
        return {};
    }
    Reference<css::drawing::XDrawView> view(model->getCurrentController(), UNO_QUERY);
    return view.is() ? view->getCurrentPage() : Reference<css::drawing::XDrawPage>();
}

}  // namespace

// The listener is made before there is a connection, so connect() has it ready to add. It is
// counted by reference, as LibreOffice holds it too while it is added.
ImpressSession::ImpressSession(ChangeListener::Changed changed)
    : listener_(new ChangeListener(std::move(changed))) {}

void ImpressSession::connect(const std::string& pipe) {
    // The URE's unorc names only the URE's own types; the bridge also needs
    // the office's to carry their calls (without them the first call crashes).
    rtl::Bootstrap::set("URE_MORE_TYPES", "file://" VARELO_LIBREOFFICE_PROGRAM "/types/offapi.rdb");
    Reference<css::uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext(
        "file://" VARELO_LIBREOFFICE_PROGRAM "/unorc");
    Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local);
    const OUString url =
        "uno:pipe,name=" + OUString::fromUtf8(pipe.c_str()) + ";urp;StarOffice.ComponentContext";
    // This is the office's own component context, not the local one: the desktop and the
    // broadcaster made from it are those of the running LibreOffice.
    remote_.set(resolver->resolve(url), UNO_QUERY_THROW);
    desktop_ = css::frame::Desktop::create(remote_);
    // Document events of every document, so that a show starting anywhere
    // is heard.
    css::frame::theGlobalEventBroadcaster::get(remote_)->addDocumentEventListener(
        Reference<css::document::XDocumentEventListener>(listener_.get()));
    // Finds a show that was already running. Coming after the listener is added, it leaves no gap:
    // a show that starts in between is announced by its document event.
    watchShow();
}

ImpressSession::Component ImpressSession::document() {
    // May be empty or another kind of document, such as a text; it is used only if it passes
    // isPresentation() below.
    Component front(desktop_->getCurrentComponent(), UNO_QUERY);
    Component any;
    Reference<css::container::XEnumeration> components =
        desktop_->getComponents()->createEnumeration();
    while (components->hasMoreElements()) {
        Component component(components->nextElement(), UNO_QUERY);
        if (!isPresentation(component)) {
            continue;
        }
        // A running show ends the search at once, even when another presentation is in front: with
        // a show playing from A while B is being edited, commands go to A.
        if (runningShow(component).is()) {
            return component;
        }
        if (!any.is()) {
            any = component;
        }
    }
    if (isPresentation(front)) {
        return front;
    }
    if (!any.is()) {
        throw Refusal("no presentation is open");
    }
    return any;
}

// Empty unless there is a controller and it says it is running, so callers need only test is().
ImpressSession::Controller ImpressSession::runningShow(const Component& document) {
    Controller controller = presentationOf(document)->getController();
    return controller.is() && controller->isRunning() ? controller : Controller();
}

nlohmann::json ImpressSession::read() {
    const Component current = document();
    nlohmann::json reading;
    reading["title"] = textOrNull(titleOf(current));
    // The document with a running show comes first: without one here, no
    // show runs.
    const Controller show = runningShow(current);
    // A reading also keeps the listener up to date: it is added to a show not yet followed, and
    // with no show watched_ is emptied.
    follow(show);
    if (show.is()) {
        reading["playing"] = true;
        // UNO counts slides from 0 and the host from 1: index 2 is reported as slide 3.
        reading["slide"] = show->getCurrentSlideIndex() + 1;
        reading["count"] = show->getSlideCount();
        reading["notes"] = textOrNull(notesOf(show->getCurrentSlide()));
        return reading;
    }
    reading["playing"] = false;
    Reference<css::drawing::XDrawPagesSupplier> pages(current, UNO_QUERY_THROW);
    reading["count"] = pages->getDrawPages()->getCount();
    // Both keys are always sent; they stay null when the editor shows no slide.
    reading["slide"] = nullptr;
    reading["notes"] = nullptr;
    if (const Reference<css::drawing::XDrawPage> page = editorPage(current); page.is()) {
        Reference<css::beans::XPropertySet> properties(page, UNO_QUERY);
        sal_Int16 number = 0;
        // Number already counts from 1, so nothing is added here. If it cannot be read as a
        // number, slide stays null.
        if (properties.is() && (properties->getPropertyValue("Number") >>= number) && number > 0) {
            reading["slide"] = number;
        }
        reading["notes"] = textOrNull(notesOf(page));
    }
    return reading;
}

// The two start commands come first because they alone work without a show. Any other op without
// one, even an unknown op, is refused with "no show plays".
void ImpressSession::perform(const std::string& op, std::int64_t slide) {
    const Component current = document();
    const Controller show = runningShow(current);
    if (op == "startFromFirst") {
        // Starting again while a show plays would close it and open another.
        if (show.is()) {
            show->gotoFirstSlide();
        } else {
            start(current, 0);
        }
        return;
    }
    if (op == "startFromCurrent") {
        // With a show already playing this does nothing and still counts as done, so the show
        // stays on its slide.
        if (!show.is()) {
            start(current, -1);
        }
        return;
    }
    if (!show.is()) {
        throw Refusal("no show plays");
    }
    if (op == "next") {
        // Goes by effects, not slides: on a slide with animations waiting for a click, each call
        // plays the next one, and the slide changes only after the last.
        show->gotoNextEffect();
    } else if (op == "previous") {
        show->gotoPreviousEffect();
    } else if (op == "first") {
        show->gotoFirstSlide();
    } else if (op == "last") {
        show->gotoLastSlide();
    } else if (op == "goTo") {
        // A goTo that came without a slide has 0 here and is refused. The check also makes the
        // cast below fit: in a show of 5, slide 3 becomes index 2, while 0 and 6 are refused.
        if (slide < 1 || slide > show->getSlideCount()) {
            throw Refusal("no such slide");
        }
        show->gotoSlideIndex(static_cast<sal_Int32>(slide - 1));
    } else if (op == "end") {
        presentationOf(current)->end();
    } else {
        throw Refusal("unknown command");
    }
}

void ImpressSession::start(const Component& document, std::int64_t pageIndex) {
    // startWithArguments names the first slide without touching the
    // presentation's properties: setting FirstPage would mark the document
    // modified. start() alone would begin at the editor's slide.
    Reference<css::drawing::XDrawPage> page;
    // 0 or more is a slide's index; a negative one (perform() passes -1) means the slide the
    // editor shows.
    if (pageIndex >= 0) {
        Reference<css::drawing::XDrawPagesSupplier> pages(document, UNO_QUERY_THROW);
        page.set(pages->getDrawPages()->getByIndex(static_cast<sal_Int32>(pageIndex)), UNO_QUERY);
    } else {
        page = editorPage(document);
    }
    css::uno::Sequence<css::beans::PropertyValue> arguments;
    // The first slide is given by its name. With no page, as when the editor's view is not one of
    // slides, the arguments stay empty and LibreOffice chooses where to begin.
    if (Reference<css::container::XNamed> named(page, UNO_QUERY); named.is()) {
        const css::beans::PropertyValue firstPage("FirstPage", 0, css::uno::Any(named->getName()),
                                                  css::beans::PropertyState_DIRECT_VALUE);
        arguments = css::uno::Sequence<css::beans::PropertyValue>(&firstPage, 1);
    }
    presentationOf(document)->startWithArguments(arguments);
    // If the show is not running yet, this finds none; the main loop looks again after a document
    // event or when its poll times out.
    watchShow();
}

void ImpressSession::watchShow() {
    Controller show;
    Reference<css::container::XEnumeration> components =
        desktop_->getComponents()->createEnumeration();
    // Stops at the first running show, as document() does, so both settle on the same one.
    while (components->hasMoreElements() && !show.is()) {
        Component component(components->nextElement(), UNO_QUERY);
        if (isPresentation(component)) {
            show = runningShow(component);
        }
    }
    follow(show);
}

void ImpressSession::follow(const Controller& show) {
    // Called again and again for the same show, so the listener is added only when the show is a
    // new one. Should adding it throw, watched_ keeps its old value and the next call tries again.
    if (show.is() && show != watched_) {
        show->addSlideShowListener(
            Reference<css::presentation::XSlideShowListener>(listener_.get()));
    }
    // Set even when no show runs, so that the next show counts as new.
    watched_ = show;
}

// Also works without a connection, or after one that failed half-way: each reference is tested
// before it is used.
void ImpressSession::close() {
    try {
        if (watched_.is()) {
            watched_->removeSlideShowListener(
                Reference<css::presentation::XSlideShowListener>(listener_.get()));
        }
        if (remote_.is()) {
            css::frame::theGlobalEventBroadcaster::get(remote_)->removeDocumentEventListener(
                Reference<css::document::XDocumentEventListener>(listener_.get()));
        }
    } catch (const css::uno::Exception&) {
        // Gone already: nothing is left to let go of.
    }
    // Reached whether or not the removals threw, so no reference to LibreOffice's objects is kept
    // here.
    watched_.clear();
    desktop_.clear();
    remote_.clear();
}

}  // namespace varelo::impress
