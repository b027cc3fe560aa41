#include "ChangeListener.h"

#include <array>
#include <rtl/ustring.hxx>
#include <string_view>

namespace varelo::impress {

namespace {

// The document events that change what a reading says: a show's view comes
// and goes with the show, documents come and go, and the front one changes.
// (Others, such as OnModifyChanged, come often and change nothing of it.)
constexpr std::array<std::string_view, 7> relevantEvents{
    "OnViewCreated", "OnViewClosed", "OnFocus", "OnLoad", "OnNew", "OnUnload", "OnTitleChanged"};

}  // namespace

void ChangeListener::slideTransitionStarted() {
    changed_("slide");
}

void ChangeListener::documentEventOccured(const com::sun::star::document::DocumentEvent& event) {
    const std::string name =
        rtl::OUStringToOString(event.EventName, RTL_TEXTENCODING_UTF8).getStr();
    for (const std::string_view relevant : relevantEvents) {
        if (name == relevant) {
            changed_(name);
            return;
        }
    }
}

}  // namespace varelo::impress
