// uno-probe: connects to LibreOffice's named UNO pipe in C++ and prints the
// state of the presentation document, then the slide changes the show's
// listener reports for a few seconds. Built alone by build-uno-probe; it
// times its own start, connection and reads on standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationPage.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

using namespace com::sun::star;
using com::sun::star::uno::Reference;
using rtl::OUString;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace {

// Connects to a running office through a local UNO context, prints the state of the front document
// on standard output, and may then stay attached for a while to report callbacks. main does this
// in sequence: bootstrap, resolve the pipe, query the document's interfaces, print, listen.
// notesOf and utf8 turn remote objects into plain strings for the prints, while Listener receives
// the calls the office makes back into this process. Progress lines on standard error are timed
// from this constant, which is set during static initialisation.
auto const started = std::chrono::steady_clock::now();

double elapsedMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// The std::string copies the bytes before the temporary OString is destroyed, so the result can
// outlive both it and the argument.
std::string utf8(OUString const& text) {
    return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

// Walks the shapes of the slide's notes page. The first notes shape wins and its text is returned
// at once, even when empty; without one, the other shapes' texts are joined in order with no
// separator, so "ab" and "cd" give "abcd".
std::string notesOf(Reference<drawing::XDrawPage> const& page) {
    // UNO_QUERY_THROW raises an exception for an empty page or a missing interface, which ends in
    // main's catch.
    Reference<presentation::XPresentationPage> presentationPage(page, UNO_QUERY_THROW);
    Reference<drawing::XShapes> shapes(presentationPage->getNotesPage(), UNO_QUERY_THROW);
    std::string texts;
    for (sal_Int32 i = 0; i < shapes->getCount(); ++i) {
        // A shape's kind is one of the services it supports.
        Reference<lang::XServiceInfo> shape(shapes->getByIndex(i), UNO_QUERY);
        // Querying an empty reference gives another empty one, so a shape without XServiceInfo is
        // passed over by the test below.
        Reference<text::XTextRange> text(shape, UNO_QUERY);
        if (!shape.is() || !text.is()) continue;
        // Text gathered from earlier shapes is dropped once a notes shape turns up.
        if (shape->supportsService("com.sun.star.presentation.NotesShape")) return utf8(text->getString());
        if (!shape->supportsService("com.sun.star.presentation.PageShape")) texts += utf8(text->getString());
    }
    return texts;
}

// Only the start of a transition and disposing are reported; the empty overrides are there because
// the interface's methods are pure virtual. WeakImplHelper1 supplies the reference counting, so an
// instance lives as long as some Reference holds it.
class Listener : public cppu::WeakImplHelper1<presentation::XSlideShowListener> {
public:
    explicit Listener(Reference<presentation::XSlideShowController> controller) : controller_(std::move(controller)) {}
    void SAL_CALL paused() override {}
    void SAL_CALL resumed() override {}
    // Asks the controller for the index from inside the notification. The index counts from 0,
    // while main prints slide numbers from 1.
    void SAL_CALL slideTransitionStarted() override {
        std::fprintf(stderr, "%9.1f ms  listener: slideTransitionStarted, index %d\n", elapsedMs(),
                     static_cast<int>(controller_->getCurrentSlideIndex()));
    }
    void SAL_CALL slideTransitionEnded() override {}
    void SAL_CALL slideAnimationsEnded() override {}
    void SAL_CALL slideEnded(sal_Bool) override {}
    void SAL_CALL hyperLinkClicked(OUString const&) override {}
    void SAL_CALL beginEvent(Reference<animations::XAnimationNode> const&) override {}
    void SAL_CALL endEvent(Reference<animations::XAnimationNode> const&) override {}
    void SAL_CALL repeat(Reference<animations::XAnimationNode> const&, sal_Int32) override {}
    void SAL_CALL disposing(lang::EventObject const&) override {
        std::fprintf(stderr, "%9.1f ms  listener: disposing\n", elapsedMs());
    }

private:
    Reference<presentation::XSlideShowController> controller_;
};

}  // namespace

int main(int argc, char** argv) {
    char const* name = argc > 1 ? argv[1] : "varelo";
    // Without a second argument, or with one that is not a number, this is 0 and the listening
    // step is skipped.
    int listenSeconds = argc > 2 ? std::atoi(argv[2]) : 0;
    try {
        // The URE's unorc names only the URE's own types; the bridge needs the
        // office's too, to carry calls of the office's interfaces.
        rtl::Bootstrap::set("URE_MORE_TYPES", "file:///usr/lib/libreoffice/program/types/offapi.rdb");
        Reference<uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext(
            "file:///usr/lib/libreoffice/program/unorc");
        std::fprintf(stderr, "%9.1f ms  bootstrapped\n", elapsedMs());
        Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        // With the default name this gives uno:pipe,name=varelo;urp;StarOffice.ComponentContext,
        // that is the transport, the protocol and the object asked for.
        OUString url = "uno:pipe,name=" + OUString::createFromAscii(name) + ";urp;StarOffice.ComponentContext";
        // This is the office's own context, so the desktop created from it lives in the office's
        // process and the calls on it cross the pipe.
        Reference<uno::XComponentContext> remote(resolver->resolve(url), UNO_QUERY_THROW);
        std::fprintf(stderr, "%9.1f ms  connected\n", elapsedMs());
        Reference<frame::XDesktop2> desktop = frame::Desktop::create(remote);
        // A plain UNO_QUERY leaves the reference empty instead of throwing, so having no document
        // in front is an ordinary outcome with its own message.
        Reference<lang::XServiceInfo> current(desktop->getCurrentComponent(), UNO_QUERY);
        if (!current.is() || !current->supportsService("com.sun.star.presentation.PresentationDocument")) {
            std::printf("no presentation in front\n");
            return 1;
        }
        Reference<presentation::XPresentationSupplier> supplier(current, UNO_QUERY_THROW);
        Reference<presentation::XPresentation2> show(supplier->getPresentation(), UNO_QUERY_THROW);
        Reference<document::XDocumentPropertiesSupplier> properties(current, UNO_QUERY_THROW);
        std::string title = utf8(properties->getDocumentProperties()->getTitle());
        // The controller can be empty when no show is on, hence is() comes before isRunning() here
        // and at the listening step.
        Reference<presentation::XSlideShowController> controller = show->getController();
        if (controller.is() && controller->isRunning()) {
            std::printf("playing slide %d of %d, notes \"%s\", title \"%s\"\n",
                        static_cast<int>(controller->getCurrentSlideIndex()) + 1,
                        static_cast<int>(controller->getSlideCount()),
                        notesOf(controller->getCurrentSlide()).c_str(), title.c_str());
        } else {
            Reference<drawing::XDrawPagesSupplier> pages(current, UNO_QUERY_THROW);
            std::printf("not playing, %d slides, title \"%s\"\n",
                        static_cast<int>(pages->getDrawPages()->getCount()), title.c_str());
        }
        std::fprintf(stderr, "%9.1f ms  read\n", elapsedMs());
        // Asks again whether the show is running, since it may have ended during the reads above.
        if (listenSeconds > 0 && controller.is() && controller->isRunning()) {
            // The Reference owns the new object by its count, so nothing deletes it by hand; the
            // same reference is needed again to remove the listener.
            Reference<presentation::XSlideShowListener> listener(new Listener(controller));
            controller->addSlideShowListener(listener);
            std::fprintf(stderr, "%9.1f ms  listening\n", elapsedMs());
            // This thread only waits; the callbacks arrive on the bridge's threads.
            std::this_thread::sleep_for(std::chrono::seconds(listenSeconds));
            controller->removeSlideShowListener(listener);
        }
    } catch (uno::Exception const& error) {
        std::printf("error %s\n", utf8(error.Message).c_str());
        return 1;
    }
    // _Exit runs no destructors or exit handlers and need not write out buffered output, so the
    // printed state could be lost without this flush.
    std::fflush(stdout);
    // The remote bridge's threads would keep a normal exit waiting.
    std::_Exit(0);
}
