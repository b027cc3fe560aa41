#include "varelo/app/LibreOfficeSwitch.h"

#include <utility>

#include "varelo/base/Log.h"
#include "varelo/platform/SettingsKeys.h"

namespace varelo {
namespace {

constexpr Logger log{"libreoffice"};

using Setting = LibreOfficeProfile::Setting;

}  // namespace

std::shared_ptr<LibreOfficeSwitch> LibreOfficeSwitch::create(
    Executor& main, std::shared_ptr<SettingsStore> settings,
    std::shared_ptr<LibreOfficeProfile> profile) {
    return std::make_shared<LibreOfficeSwitch>(Passkey{}, main, std::move(settings),
                                               std::move(profile));
}

LibreOfficeSwitch::LibreOfficeSwitch(Passkey, Executor& main,
                                     std::shared_ptr<SettingsStore> settings,
                                     std::shared_ptr<LibreOfficeProfile> profile)
    : main_(main), settings_(std::move(settings)), profile_(std::move(profile)) {}

LibreOfficeSwitch::~LibreOfficeSwitch() {
    timer_.cancel();
}

void LibreOfficeSwitch::start() {
    on_ = settings_->boolean(settings::readLibreOffice);
    added_ = settings_->boolean(settings::libreOfficePipeAdded);
    apply();
}

void LibreOfficeSwitch::set(bool on) {
    on_ = on;
    if (!settings_->setBoolean(settings::readLibreOffice, on)) {
        log.error(
            "cannot save whether to read slides from LibreOffice; it applies until Varelo "
            "quits");
    }
    if (onChanged_) {
        onChanged_();
    }
    apply();
}

// One look at the profile, and the change the switch asks for when it can
// be made now.
void LibreOfficeSwitch::apply() {
    timer_.cancel();
    Outcome outcome;
    // Without the user's word, the profile is not even read.
    if (profile_ && (on_ || added_)) {
        const auto state = profile_->state();
        outcome = on_ ? turnOn(state) : turnOff(state);
    }
    if (outcome.note != note_) {
        note_ = outcome.note;
        if (!outcome.reason.empty()) {
            log.error("{}", outcome.reason);
        }
        if (onChanged_) {
            onChanged_();
        }
    }
    if (note_ == Note::quitFirst || note_ == Note::restart) {
        timer_ = main_.postAfter(pollInterval, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->apply();
            }
        });
    }
}

LibreOfficeSwitch::Outcome LibreOfficeSwitch::turnOn(const LibreOfficeProfile::State& state) {
    switch (state.setting) {
        case Setting::on:
            // Set before this LibreOffice started, or by someone else while it ran.
            return {state.running && !state.pipeOpen ? Note::restart : Note::none, {}};
        case Setting::others:
            return {Note::usedByOthers,
                    "LibreOffice's connection setting holds another value; it is left as it is"};
        case Setting::damaged:
        case Setting::unreadable:
            return {Note::cannotRead, state.problem + "; it is left as it is"};
        case Setting::off:
            break;
    }
    if (state.running) {
        return {Note::quitFirst, {}};
    }
    if (auto turned = profile_->turnOn(); !turned) {
        return outcomeOf(turned.error());
    }
    setAdded(true);
    return {};
}

LibreOfficeSwitch::Outcome LibreOfficeSwitch::turnOff(const LibreOfficeProfile::State& state) {
    switch (state.setting) {
        case Setting::off:
        case Setting::others:
            // Taken out already, by LibreOffice's own settings or by hand.
            setAdded(false);
            return {};
        case Setting::damaged:
        case Setting::unreadable:
            return {Note::cannotRead, state.problem + "; Varelo's pipe is left in it"};
        case Setting::on:
            break;
    }
    if (state.running) {
        return {Note::quitFirst, {}};
    }
    if (auto turned = profile_->turnOff(); !turned) {
        return outcomeOf(turned.error());
    }
    setAdded(false);
    return {};
}

LibreOfficeSwitch::Outcome LibreOfficeSwitch::outcomeOf(const LibreOfficeProfile::Error& error) {
    using Kind = LibreOfficeProfile::Error::Kind;
    switch (error.kind) {
        case Kind::running:
            return {Note::quitFirst, {}};
        case Kind::others:
            return {Note::usedByOthers, error.reason};
        case Kind::damaged:
        case Kind::unreadable:
            return {Note::cannotRead, error.reason};
        case Kind::notWritten:
            break;
    }
    return {Note::notChanged, error.reason};
}

void LibreOfficeSwitch::setAdded(bool added) {
    added_ = added;
    if (!settings_->setBoolean(settings::libreOfficePipeAdded, added)) {
        log.error("cannot save whether Varelo's pipe is in LibreOffice's settings");
    }
}

}  // namespace varelo
