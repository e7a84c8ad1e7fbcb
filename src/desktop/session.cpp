// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/session.h"

#include <array>
#include <optional>
#include <variant>

#include "desktop/controller_object.h"
#include "desktop/glib_ptr.h"
#include "desktop/model/desktop_model.h"
#include "desktop/model/service_trouble.h"
#include "desktop/model/translate.h"
#include "desktop/service_client.h"

namespace {

using padlume::LightingMode;
using padlume::LightingModeEntry;
using padlume::desktop::_;
using padlume::desktop::Controller;
using padlume::desktop::DesktopModel;
using padlume::desktop::ObjectPtr;
using padlume::desktop::printed;
using padlume::desktop::ServiceClient;
using padlume::desktop::ServiceTrouble;

// The ids GObject knows the properties by; they start at 1 because it keeps 0 for itself. An id is
// also the index into `properties` and Values. A new value therefore needs three things that
// agree: its id here, a line in valuesOf() and a specification of the same type in class_init.
enum Property : guint {
  PropControllers = 1,
  PropChosen,
  // Those below are values the session works out after every change.
  PropHasControllers,
  PropMode,
  PropTakesTwoColours,
  PropTwoColours,
  PropTwoColoursTitle,
  PropShowsFirstColour,
  PropFirstColour,
  PropFirstColourTitle,
  PropFirstColourProblem,
  PropShowsSecondColour,
  PropSecondColour,
  PropSecondColourTitle,
  PropSecondColourProblem,
  PropBrightness,
  PropCanApply,
  PropApplying,
  PropCanInspect,
  PropCanSave,
  PropCanRemovePortProfile,
  PropCanRemoveCommonProfile,
  PropStatus,
  PropPortTitle,
  PropPortProfile,
  PropCommonProfile,
  PropHasError,
  PropErrorMessage,
  PropErrorDetails,
  PropCanRetry,
  // One past the last id, used as the arrays' size and the loops' end, so new ids go before it.
  PropCount
};
// Splits the ids in two: those below are read from the session's own objects, those from here on
// from SessionState::values, which changed() compares and announces.
constexpr guint kFirstValue = PropHasControllers;

using Value = std::variant<bool, int, std::string>;
using Values = std::array<Value, PropCount>;

// GObject keeps a class\'s property specifications and signal ids for the
// process, as globals.
std::array<GParamSpec*, PropCount>
    properties{};      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
// Set once in class_init and emitted by note() with the text of a finished action.
guint noteSignal = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// A system profile as the session knows it: not asked yet (or being
// asked), none saved, its text, or unknown because the service failed.
struct SystemProfile {
  // Asking comes first and is the default, so assigning {} to a profile marks it as being asked
  // for again.
  enum class State { Asking, None, Saved, Unknown } state = State::Asking;
  std::string text;
};

// The session's C++ members. GObject only zeroes the memory of an instance and runs no
// constructors, so they live in an object of their own, which init creates and finalize deletes.
struct SessionState {
  DesktopModel model;
  std::unique_ptr<ServiceClient> client;
  // Created with the state, and the same store for the session's whole life; only its rows change.
  GListStore* controllers = g_list_store_new(PADLUME_TYPE_CONTROLLER);
  // A reference of the session's own to the row object of the model's chosen controller, or null.
  // syncControllers() keeps it in step.
  PadlumeController* chosen = nullptr;
  // The values as last announced. Properties are read from here and not from the model, so a
  // reader sees what the notifications told.
  Values values{};
  // The port that portProfile belongs to, empty when no controller is chosen. changed() compares
  // it with the choice to notice a new port.
  std::string profilePort;
  SystemProfile portProfile;
  SystemProfile commonProfile;
  // Bumped whenever the profiles are asked for again, so that a late
  // answer to an older question is dropped.
  unsigned profileQuestion = 0;
  // True from the call to its answer; it holds back a second inspection and turns can-inspect off.
  bool inspecting = false;
  ServiceTrouble error;
  // Dismissing clears only this flag and leaves `error` as it was, so code that looks at `error`
  // must look here first.
  bool hasError = false;
};

}  // namespace

// GObject's names for the instance struct.
struct _PadlumeSession {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  GObject parent_instance;
  SessionState* state;
};

G_DEFINE_FINAL_TYPE(PadlumeSession, padlume_session, G_TYPE_OBJECT)

namespace {

SessionState& stateOf(PadlumeSession* self) { return *self->state; }

const LightingModeEntry& modeEntry(PadlumeSession* self) {
  return padlume::lightingMode(stateOf(self).model.lighting().mode());
}

// The view need not end in a null character, so a string is made for gettext. Without a
// translation gettext returns that very pointer, which is why the result is copied into a
// std::string before the temporary goes.
std::string translatedTitle(std::string_view title) {
  return padlume::desktop::_(std::string(title).c_str());
}

// A profile as one line for a row's subtitle.
std::string oneLine(const std::string& text) {
  // Joins the lines with "; ". For example "rgb static FF00FF\nbrightness 255\n" first becomes
  // "rgb static FF00FF; brightness 255; " and loses its tail in the last loop. A blank line adds
  // nothing, as the text then already ends in a space, and newlines at the start are dropped.
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() != ' ') line += "; ";
    } else {
      line += c;
    }
  }
  while (line.ends_with(' ') || line.ends_with(';')) line.pop_back();
  return line;
}

std::string describe(const SystemProfile& profile) {
  switch (profile.state) {
    case SystemProfile::State::Asking: return _("Asking the lighting service…");
    case SystemProfile::State::None: return _("None saved");
    case SystemProfile::State::Unknown: return _("Not available");
    // The only state with a text to show; it leaves the switch for the line below.
    case SystemProfile::State::Saved: break;
  }
  return oneLine(profile.text);
}

std::string statusOf(const DesktopModel& model) {
  // The first case that fits wins: a running apply, the last one applied, unsent changes, then a
  // hint. With no controller chosen and nothing else to tell, the status stays empty.
  std::string status;
  if (model.applying()) {
    status = _("Applying…");
  } else if (const auto& last = model.lastApplied()) {
    // Translators: %1$s is a USB port such as 1-2, %2$s the lighting sent,
    // as lines of the profile text ("rgb static FF00FF; brightness 255").
    status = printed(_("Last applied to port %1$s: %2$s"), last->usbPath.c_str(),
                     oneLine(last->profile).c_str());
  } else if (model.hasUnsentChanges()) {
    status = _("Not applied yet");
  } else if (model.chosen() != nullptr) {
    status = _("Change the lighting, then apply it.");
  }
  // Only after a last apply does this need a second line: without one, the branch above has
  // already said that the changes are not applied.
  if (model.lastApplied() && model.hasUnsentChanges() && !model.applying()) {
    status += "\n";
    status += _("Changes not applied yet");
  }
  return status;
}

// Works out every value anew from the model and the state and changes neither, so changed() can
// simply compare. The type put in each place has to match the property's specification, because
// getProperty() and holds() go by the type they find.
Values valuesOf(PadlumeSession* self) {
  SessionState& state = stateOf(self);
  const DesktopModel& model = state.model;
  const padlume::desktop::Lighting& lighting = model.lighting();
  const LightingModeEntry& mode = modeEntry(self);
  const Controller* chosen = model.chosen();
  // Both are needed to save: a port to save for, and lighting that is complete enough to be
  // written as profile text.
  bool profile = chosen != nullptr && lighting.profileText().has_value();
  Values v{};
  v[PropHasControllers] = !model.controllers().empty();
  v[PropMode] = std::string(mode.word);
  // A mode whose least and greatest numbers of colours differ leaves the choice to the user, and
  // only then is there something to switch.
  v[PropTakesTwoColours] = mode.minColours != mode.maxColours;
  v[PropTwoColours] = lighting.colourCount() == 2;
  // Gettext answers an empty text with the catalogue's header, so a mode without this title gets
  // an empty string directly.
  v[PropTwoColoursTitle] =
      mode.titles.secondColour.empty() ? std::string() : translatedTitle(mode.titles.secondColour);
  v[PropShowsFirstColour] = lighting.colourCount() >= 1;
  v[PropFirstColour] = lighting.colourText(0);
  v[PropFirstColourTitle] = translatedTitle(mode.titles.colours[0]);
  v[PropFirstColourProblem] = lighting.colourProblem(0);
  v[PropShowsSecondColour] = lighting.colourCount() >= 2;
  v[PropSecondColour] = lighting.colourText(1);
  v[PropSecondColourTitle] = translatedTitle(mode.titles.colours[1]);
  v[PropSecondColourProblem] = lighting.colourProblem(1);
  v[PropBrightness] = lighting.brightness();
  v[PropCanApply] = model.canApply();
  v[PropApplying] = model.applying();
  // Off while an inspection runs, in line with the check in inspectController().
  v[PropCanInspect] = chosen != nullptr && !state.inspecting;
  v[PropCanSave] = profile;
  // Offered only once the service has said that a profile is there, so not while it is being asked
  // or when the question failed.
  v[PropCanRemovePortProfile] =
      chosen != nullptr && state.portProfile.state == SystemProfile::State::Saved;
  v[PropCanRemoveCommonProfile] = state.commonProfile.state == SystemProfile::State::Saved;
  v[PropStatus] = statusOf(model);
  // Translators: %s is a USB port such as 1-2 or 3-1.4.
  v[PropPortTitle] = state.profilePort.empty() ? std::string(_("This port"))
                                               : printed(_("Port %s"), state.profilePort.c_str());
  v[PropPortProfile] = describe(state.portProfile);
  v[PropCommonProfile] = describe(state.commonProfile);
  v[PropHasError] = state.hasError;
  v[PropErrorMessage] = state.error.advice.empty() ? state.error.summary
                                                   : state.error.summary + " " + state.error.advice;
  v[PropErrorDetails] = state.error.details;
  // Bound to hasError because a dismissed error keeps its retry flag.
  v[PropCanRetry] = state.hasError && state.error.retry;
  return v;
}

// Declared early because the two call each other: changed() fetches for a new port, and each
// answer runs changed().
void fetchProfiles(PadlumeSession* self);

// The list store follows the model's controllers in place: a row stays
// while its controller does, and is updated rather than made anew.
void syncControllers(PadlumeSession* self) {
  // Walks the rows and the controllers side by side, which works only if both ascend by usbPath,
  // compared as strings. With rows 1-1 and 1-3 and controllers 1-2 and 1-3, the row 1-1 is
  // removed, 1-2 is inserted before 1-3, and the row of 1-3 is kept and updated.
  SessionState& state = stateOf(self);
  GListModel* store = G_LIST_MODEL(state.controllers);
  const auto& controllers = state.model.controllers();
  guint index = 0;
  for (const Controller& controller : controllers) {
    while (index < g_list_model_get_n_items(store)) {
      // g_list_model_get_item() gives a reference to the caller, which ObjectPtr drops at the end
      // of each step.
      ObjectPtr<PadlumeController> item(PADLUME_CONTROLLER(g_list_model_get_item(store, index)));
      const std::string& listed = padlume::desktop::controllerOf(item.get()).usbPath;
      if (listed >= controller.usbPath) break;
      g_list_store_remove(state.controllers, index);
    }
    // Null past the last row; the insertion then appends.
    ObjectPtr<PadlumeController> item(index < g_list_model_get_n_items(store)
                                          ? PADLUME_CONTROLLER(g_list_model_get_item(store, index))
                                          : nullptr);
    if (item && padlume::desktop::controllerOf(item.get()).usbPath == controller.usbPath) {
      padlume::desktop::updateControllerObject(item.get(), controller);
    } else {
      ObjectPtr<PadlumeController> added(padlume::desktop::newControllerObject(controller));
      g_list_store_insert(state.controllers, index, added.get());
    }
    ++index;
  }
  // The first `index` rows now match the model, and whatever follows belongs to controllers that
  // have left.
  while (g_list_model_get_n_items(store) > index) {
    g_list_store_remove(state.controllers, g_list_model_get_n_items(store) - 1);
  }

  PadlumeController* chosen = nullptr;
  if (const Controller* wanted = state.model.chosen()) {
    for (guint i = 0; i < g_list_model_get_n_items(store); ++i) {
      ObjectPtr<PadlumeController> item(PADLUME_CONTROLLER(g_list_model_get_item(store, i)));
      if (padlume::desktop::controllerOf(item.get()).usbPath == wanted->usbPath) {
        // A plain pointer is enough although `item` drops its reference here, as the store still
        // holds the row.
        chosen = item.get();
      }
    }
  }
  // This property is not among the compared values, so it is announced here, and only when the row
  // object is another one. An update in place changes neither the object nor the choice.
  if (chosen != state.chosen) {
    if (state.chosen != nullptr) g_object_unref(state.chosen);
    state.chosen = chosen == nullptr ? nullptr : PADLUME_CONTROLLER(g_object_ref(chosen));
    g_object_notify_by_pspec(G_OBJECT(self), properties[PropChosen]);
  }
}

// After every change: the list, the profiles of a newly chosen port, and
// a notification for each value that changed.
void changed(PadlumeSession* self) {
  SessionState& state = stateOf(self);
  // Holds the notifications back until the thaw, so that a handler which reads several properties
  // finds them all up to date and not half of them old. Freezes nest, so a changed() within this
  // one is held back as well.
  g_object_freeze_notify(G_OBJECT(self));
  syncControllers(self);
  const Controller* chosen = state.model.chosen();
  std::string port = chosen == nullptr ? std::string() : chosen->usbPath;
  if (port != state.profilePort) {
    // Stored before the fetch, because the client may answer within it, when it is not connected,
    // and that answer runs changed() again. With the old port still here, the inner run would
    // start another fetch.
    state.profilePort = port;
    fetchProfiles(self);
  }
  // Taken after the fetch, so that the profiles already count as being asked for.
  Values now = valuesOf(self);
  for (guint id = kFirstValue; id < PropCount; ++id) {
    if (now[id] != state.values[id]) {
      // Stored before the notification, as getProperty() reads from this array.
      state.values[id] = now[id];
      g_object_notify_by_pspec(G_OBJECT(self), properties[id]);
    }
  }
  g_object_thaw_notify(G_OBJECT(self));
}

// The one way in for errors: both refused calls and the client's own trouble end here, and
// changed() then makes the message visible.
void showTrouble(PadlumeSession* self, ServiceTrouble trouble) {
  SessionState& state = stateOf(self);
  // The latest refusal replaces the one before; it stays until dismissed.
  state.error = std::move(trouble);
  state.hasError = true;
  changed(self);
}

void showCallTrouble(PadlumeSession* self, std::string failed,
                     const padlume::desktop::CallError& error) {
  showTrouble(self, padlume::desktop::callTrouble(std::move(failed), error.name, error.message));
}

// Tells of something done, as opposed to showTrouble(): the text goes out with the signal and is
// not kept in the state.
void note(PadlumeSession* self, const std::string& text) {
  g_signal_emit(self, noteSignal, 0, text.c_str());
}

void fetchProfile(PadlumeSession* self, const std::string& port, bool forPort) {
  SessionState& state = stateOf(self);
  // The number of the question goes along with the call. If it was 3 and a new port has raised the
  // counter to 4, the answer to 3 is dropped and cannot fill in the profile of the wrong port.
  // `self` stays valid in the answer, since dispose() destroys the client, whose cancelled calls
  // do not answer.
  unsigned question = state.profileQuestion;
  state.client->getProfile(port, [self, port, forPort, question](auto answer) {
    SessionState& now = stateOf(self);
    if (question != now.profileQuestion) return;
    SystemProfile& profile = forPort ? now.portProfile : now.commonProfile;
    // The answer has two layers: no value at all means the call failed, a value that is an empty
    // optional means nothing is saved, and otherwise the text is inside.
    if (!answer) {
      profile = {SystemProfile::State::Unknown, {}};
      // That the service cannot be reached is said once, by the client.
      if (std::string_view(answer.error().name).starts_with("io.github.padlume.")) {
        showCallTrouble(self,
                        forPort ? printed(_("Could not read the profile of port %s."), port.c_str())
                                : std::string(_("Could not read the profile for all ports.")),
                        answer.error());
      }
    } else if (!*answer) {
      profile = {SystemProfile::State::None, {}};
    } else {
      profile = {SystemProfile::State::Saved, std::move(**answer)};
    }
    changed(self);
  });
}

// Does not announce anything itself: its callers run changed() afterwards or are already in it,
// which then shows the profiles as being asked for.
void fetchProfiles(PadlumeSession* self) {
  SessionState& state = stateOf(self);
  // Raised before the questions go out, so that both carry the new number and older ones no longer
  // match.
  ++state.profileQuestion;
  state.portProfile = {};
  state.commonProfile = {};
  // Before startSession() there is nobody to ask, and the profiles wait in the Asking state.
  if (!state.client) return;
  if (!state.profilePort.empty()) fetchProfile(self, state.profilePort, true);
  // The empty port stands for all ports, and needs no chosen controller.
  fetchProfile(self, "", false);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = PADLUME_SESSION(object);
  SessionState& state = stateOf(self);
  // The two properties that hold objects; the GValue takes its own reference.
  if (id == PropControllers) {
    g_value_set_object(value, state.controllers);
    return;
  }
  if (id == PropChosen) {
    g_value_set_object(value, state.chosen);
    return;
  }
  if (id < kFirstValue || id >= PropCount) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  // The stored type picks the setter, so it has to be the type the property was declared with.
  const Value& v = state.values[id];
  if (const bool* flag = std::get_if<bool>(&v)) {
    g_value_set_boolean(value, *flag ? TRUE : FALSE);
  } else if (const int* number = std::get_if<int>(&v)) {
    g_value_set_int(value, *number);
  } else {
    g_value_set_string(value, std::get<std::string>(v).c_str());
  }
}

// A property to notify again from the main loop.
struct Told {
  // A reference taken when the struct is made and dropped by the idle source's destroy function,
  // so the session lives until it has been told. The specification needs none, as the class keeps
  // it.
  GObject* object;
  GParamSpec* spec;
};

// Whether a value the session holds is the one a widget wrote.
bool holds(const Value& held, const GValue* written) {
  // The held type also decides how the written value is read. A null string counts as an empty
  // one, just as setProperty() passes it on.
  if (const bool* flag = std::get_if<bool>(&held)) {
    return *flag == (g_value_get_boolean(written) != FALSE);
  }
  if (const int* number = std::get_if<int>(&held)) return *number == g_value_get_int(written);
  const char* text = g_value_get_string(written);
  return std::get<std::string>(held) == (text == nullptr ? "" : text);
}

// What the widgets write back; the model refuses what is out of range, and
// setting what is already set changes nothing.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = PADLUME_SESSION(object);
  DesktopModel& model = stateOf(self).model;
  switch (id) {
    case PropChosen: {
      auto* chosen = PADLUME_CONTROLLER(g_value_get_object(value));
      // Writing null is ignored, so a widget whose selection becomes empty does not take the
      // choice away.
      if (chosen != nullptr) (void)model.choose(padlume::desktop::controllerOf(chosen).usbPath);
      break;
    }
    case PropMode:
      // A word that is no known mode leaves the model as it is; the check at the end then sends
      // the widget back to the mode held.
      if (const LightingModeEntry* mode = padlume::findLightingMode(g_value_get_string(value))) {
        model.setMode(mode->mode);
      }
      break;
    // The switch stands for a number of colours, on for 2 and off for 1, and the model may refuse
    // the number for the present mode.
    case PropTwoColours: (void)model.setColourCount(g_value_get_boolean(value) ? 2 : 1); break;
    case PropFirstColour:
    case PropSecondColour: {
      const char* text = g_value_get_string(value);
      (void)model.setColourText(id == PropFirstColour ? 0 : 1, text == nullptr ? "" : text);
      break;
    }
    case PropBrightness: (void)model.setBrightness(g_value_get_int(value)); break;
    // Read-only and unknown ids end here and skip the update below.
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); return;
  }
  // What the model kept differs from what the widget wrote when the model
  // refused it or took it in its own form (a colour as #RRGGBB): the widget
  // is told again once the binding that wrote it is done, as a binding
  // passes nothing back while it writes.
  changed(self);
  // changed() tells only of values that moved. After a refusal the held value is the same as
  // before, so it says nothing, and this later notification is what makes the widget read the
  // value again. The choice of a controller has no entry in `values` and is left out.
  if (id >= kFirstValue && !holds(stateOf(self).values[id], value)) {
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
          auto* told = static_cast<Told*>(data);
          g_object_notify_by_pspec(told->object, told->spec);
          return G_SOURCE_REMOVE;
        },
        new Told{G_OBJECT(g_object_ref(object)), spec},  // NOLINT(cppcoreguidelines-owning-memory)
        +[](gpointer data) {
          auto* told = static_cast<Told*>(data);
          g_object_unref(told->object);
          delete told;  // NOLINT(cppcoreguidelines-owning-memory)
        });
  }
}

void dispose(GObject* object) {
  // GObject may run this more than once; the reset and the clear both allow for that. The state
  // itself stays until finalize, because properties can still be read in between.
  SessionState& state = stateOf(PADLUME_SESSION(object));
  // Nothing answers into the session once it goes.
  state.client.reset();
  g_clear_object(&state.chosen);
  G_OBJECT_CLASS(padlume_session_parent_class)->dispose(object);
}

void finalize(GObject* object) {
  auto* self = PADLUME_SESSION(object);
  // Released before the state is deleted, since the pointer is kept in it. The chosen row and the
  // client already went in dispose().
  g_object_unref(self->state->controllers);
  delete self->state;  // NOLINT(cppcoreguidelines-owning-memory)
  G_OBJECT_CLASS(padlume_session_parent_class)->finalize(object);
}

// Explicit notify keeps GObject from announcing a property merely because it was written:
// changed() does so, and only for a real change. The name is not copied, so it has to be a literal
// or live as long as the process.
GParamSpec* boolean(const char* name, bool writable = false) {
  auto flags = static_cast<GParamFlags>((writable ? G_PARAM_READWRITE : G_PARAM_READABLE) |
                                        G_PARAM_EXPLICIT_NOTIFY | G_PARAM_STATIC_STRINGS);
  return g_param_spec_boolean(name, nullptr, nullptr, FALSE, flags);
}

// The same terms as for boolean(): the name must outlive the class, and writing alone announces
// nothing.
GParamSpec* string(const char* name, bool writable = false) {
  auto flags = static_cast<GParamFlags>((writable ? G_PARAM_READWRITE : G_PARAM_READABLE) |
                                        G_PARAM_EXPLICIT_NOTIFY | G_PARAM_STATIC_STRINGS);
  return g_param_spec_string(name, nullptr, nullptr, "", flags);
}

}  // namespace

// Runs once, before the first session is made, and fills the globals that all sessions share. Each
// specification goes to the place of its id, as that place becomes the id when they are installed.
static void padlume_session_class_init(PadlumeSessionClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = getProperty;
  object_class->set_property = setProperty;
  object_class->dispose = dispose;
  object_class->finalize = finalize;
  // The list property needs no notifications: the store stays the same object, and its rows are
  // followed through GListModel's own signal.
  auto readOnly = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  properties[PropControllers] =
      g_param_spec_object("controllers", nullptr, nullptr, G_TYPE_LIST_MODEL, readOnly);
  properties[PropChosen] =
      g_param_spec_object("chosen", nullptr, nullptr, PADLUME_TYPE_CONTROLLER,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_EXPLICIT_NOTIFY |
                                                   G_PARAM_STATIC_STRINGS));
  properties[PropHasControllers] = boolean("has-controllers");
  properties[PropMode] = string("mode", true);
  properties[PropTakesTwoColours] = boolean("takes-two-colours");
  properties[PropTwoColours] = boolean("two-colours", true);
  properties[PropTwoColoursTitle] = string("two-colours-title");
  properties[PropShowsFirstColour] = boolean("shows-first-colour");
  properties[PropFirstColour] = string("first-colour", true);
  properties[PropFirstColourTitle] = string("first-colour-title");
  properties[PropFirstColourProblem] = string("first-colour-problem");
  properties[PropShowsSecondColour] = boolean("shows-second-colour");
  properties[PropSecondColour] = string("second-colour", true);
  properties[PropSecondColourTitle] = string("second-colour-title");
  properties[PropSecondColourProblem] = string("second-colour-problem");
  properties[PropBrightness] =
      g_param_spec_int("brightness", nullptr, nullptr, 0, padlume::desktop::kMaxBrightness,
                       padlume::desktop::kMaxBrightness,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_EXPLICIT_NOTIFY |
                                                G_PARAM_STATIC_STRINGS));
  properties[PropCanApply] = boolean("can-apply");
  properties[PropApplying] = boolean("applying");
  properties[PropCanInspect] = boolean("can-inspect");
  properties[PropCanSave] = boolean("can-save");
  properties[PropCanRemovePortProfile] = boolean("can-remove-port-profile");
  properties[PropCanRemoveCommonProfile] = boolean("can-remove-common-profile");
  properties[PropStatus] = string("status");
  properties[PropPortTitle] = string("port-title");
  properties[PropPortProfile] = string("port-profile");
  properties[PropCommonProfile] = string("common-profile");
  properties[PropHasError] = boolean("has-error");
  properties[PropErrorMessage] = string("error-message");
  properties[PropErrorDetails] = string("error-details");
  properties[PropCanRetry] = boolean("can-retry");
  // Place 0 stays null, as GObject expects. Every other id up to PropCount must have its
  // specification by now.
  g_object_class_install_properties(object_class, PropCount, properties.data());
  noteSignal = g_signal_new("note", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                            nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

static void padlume_session_init(PadlumeSession* self) {
  // GObject hands over zeroed memory, so stateOf() may be used only from this line on.
  self->state = new SessionState();  // NOLINT(cppcoreguidelines-owning-memory)
  // Filled before anyone can read a property: an untouched Value is a false bool, the wrong type
  // for the strings and numbers. It also makes the first changed() announce only what differs from
  // the start.
  self->state->values = valuesOf(self);
  // The model is part of the state and goes with it in finalize, so the bare `self` does not
  // outlive the session there.
  self->state->model.subscribe([self] { changed(self); });
}

namespace padlume::desktop {

PadlumeSession* newSession() {
  return PADLUME_SESSION(g_object_new(PADLUME_TYPE_SESSION, nullptr));
}

void startSession(PadlumeSession* self) {
  SessionState& state = stateOf(self);
  // A second call changes nothing, so there is one client per session.
  if (state.client) return;
  state.client = std::make_unique<ServiceClient>(ServiceClient::Events{
      .added =
          [self](Controller controller) {
            stateOf(self).model.addController(std::move(controller));
          },
      .removed =
          [self](const std::string& usbPath) { stateOf(self).model.removeController(usbPath); },
      .appeared =
          [self] {
            // Started, restarted or installed: what was wrong with it is
            // past, and what it holds is asked for afresh.
            SessionState& now = stateOf(self);
            // Only an error that a retry could cure is taken away. A refused call, whose error has
            // no such flag, stays until the user dismisses it.
            if (now.hasError && now.error.retry) now.hasError = false;
            fetchProfiles(self);
            changed(self);
          },
      .vanished = [self] { stateOf(self).model.clearControllers(); },
      .failed =
          [self](const CallError& error) {
            SessionState& now = stateOf(self);
            // Makes answers still under way too old to count, so that none of them replaces the
            // Unknown set here.
            ++now.profileQuestion;
            now.portProfile = {SystemProfile::State::Unknown, {}};
            now.commonProfile = {SystemProfile::State::Unknown, {}};
            showTrouble(self, serviceTrouble(error.name, error.message));
          },
  });
  // Needs the client to be set already. The client has no manager proxy before start(), so it
  // answers within this call with an unnamed error: the common profile then reads as not
  // available, and no error is shown for it. The question is asked again when the service appears.
  fetchProfiles(self);
  state.client->start();
  changed(self);
}

void retryService(PadlumeSession* self) {
  SessionState& state = stateOf(self);
  if (!state.client) return;
  // Hidden before the retry, so that a new failure, which the client reports even if it is the
  // same one, turns the message on again as a visible change.
  state.hasError = false;
  fetchProfiles(self);
  changed(self);
  state.client->retry();
}

void dismissError(PadlumeSession* self) {
  stateOf(self).hasError = false;
  changed(self);
}

// Takes the same way as typed text, so a picked colour passes through the same checks. Nothing
// here runs changed(): the widgets learn of it when the model calls its subscriber.
void pickColour(PadlumeSession* self, int slot, protocol::RGB colour) {
  (void)stateOf(self).model.setColourText(slot, colourText(colour));
}

bool colourOfSlot(PadlumeSession* self, int slot, protocol::RGB* colour) {
  // The text may be half typed. If it does not parse, the result is false and the caller's colour
  // is left untouched.
  auto parsed = parseColour(stateOf(self).model.lighting().colourText(slot));
  if (!parsed) return false;
  *colour = *parsed;
  return true;
}

bool hasUnsentChanges(PadlumeSession* self) { return stateOf(self).model.hasUnsentChanges(); }

void applyLighting(PadlumeSession* self) {
  SessionState& state = stateOf(self);
  const Controller* chosen = state.model.chosen();
  if (chosen == nullptr || !state.client) return;
  // Copied before beginApply(), which changes the model and may run changed(), so that nothing
  // below depends on the `chosen` pointer any more.
  std::string objectPath = chosen->objectPath;
  auto applied = state.model.beginApply();
  // The model decides whether there is something to apply; if not, no call goes out and no
  // finishApply() is owed.
  if (!applied) return;
  // The answer may come after the user has chosen another controller, so the messages name the
  // port that the lighting was sent to.
  std::string port = applied->usbPath;
  state.client->apply(objectPath, applied->profile, [self, port](auto answer) {
    // Ends the applying state for success and refusal alike, before either message is shown.
    stateOf(self).model.finishApply(answer.has_value());
    if (!answer) {
      // Translators: %s is a USB port such as 1-2.
      showCallTrouble(self, printed(_("Could not apply the lighting to port %s."), port.c_str()),
                      answer.error());
      return;
    }
    // Translators: %s is a USB port such as 1-2.
    note(self, printed(_("Applied to port %s"), port.c_str()));
  });
}

// Calls `shown` only with a result. A refusal goes to the error message instead, and with no
// controller, no client or an inspection already running nothing happens.
void inspectController(PadlumeSession* self,
                       std::function<void(std::string heading, std::string body)> shown) {
  SessionState& state = stateOf(self);
  const Controller* chosen = state.model.chosen();
  if (chosen == nullptr || !state.client || state.inspecting) return;
  std::string port = chosen->usbPath;
  // Set before the call, since the client can answer within it and the answer clears the flag. The
  // other way round it would stay set.
  state.inspecting = true;
  changed(self);
  state.client->inspect(chosen->objectPath, [self, port, shown = std::move(shown)](auto answer) {
    stateOf(self).inspecting = false;
    changed(self);
    if (!answer) {
      // Translators: %s is a USB port such as 1-2.
      showCallTrouble(
          self,
          printed(_("Could not read the details of the controller at port %s."), port.c_str()),
          answer.error());
      return;
    }
    auto fact = [](const std::optional<std::string>& value) {
      return value ? *value : std::string(_("Not read"));
    };
    // Written as two hexadecimal digits, so 5 shows as 0x05; a profile that was not read gets the
    // same words as the other facts.
    std::string profile = answer->profile ? printed("0x%02x", *answer->profile) : fact({});
    // Translators: each %s is a value the controller reported, or "Not read".
    std::string body = printed(_("Firmware version: %s\nSerial number: %s\nName: %s\nProfile: %s"),
                               fact(answer->firmware).c_str(), fact(answer->serial).c_str(),
                               fact(answer->name).c_str(), profile.c_str());
    // Translators: %s is a USB port such as 1-2.
    shown(printed(_("Controller at Port %s"), port.c_str()), body);
  });
}

// Saves the lighting as it is set now, whether or not it has been applied. A chosen controller is
// needed for all ports too, which matches can-save.
void saveProfile(PadlumeSession* self, bool everyPort) {
  SessionState& state = stateOf(self);
  const Controller* chosen = state.model.chosen();
  auto profile = state.model.lighting().profileText();
  if (chosen == nullptr || !profile || !state.client) return;
  // The service takes an empty port as all ports, and the answer below tells the two cases apart
  // by it.
  std::string port = everyPort ? std::string() : chosen->usbPath;
  state.client->setProfile(port, *profile, [self, port](auto answer) {
    if (!answer) {
      showCallTrouble(self,
                      port.empty()
                          ? std::string(_("Could not save the profile for all ports."))
                          // Translators: %s is a USB port such as 1-2.
                          : printed(_("Could not save the profile of port %s."), port.c_str()),
                      answer.error());
      return;
    }
    note(self, port.empty() ? std::string(_("Saved for all ports"))
                            // Translators: %s is a USB port such as 1-2.
                            : printed(_("Saved for port %s"), port.c_str()));
    // Asks the service for what it now holds instead of taking the text just sent as saved.
    // changed() has to follow, as the fetch announces nothing.
    fetchProfiles(self);
    changed(self);
  });
}

// Works on the port whose profile is on show, not on the lighting, so nothing has to be complete
// or chosen to remove the profile for all ports.
void removeProfile(PadlumeSession* self, bool everyPort) {
  SessionState& state = stateOf(self);
  if (!state.client || (!everyPort && state.profilePort.empty())) return;
  // Kept by value for the answer, because profilePort may have moved on by then.
  std::string port = everyPort ? std::string() : state.profilePort;
  state.client->removeProfile(port, [self, port](auto answer) {
    if (!answer) {
      showCallTrouble(self,
                      port.empty()
                          ? std::string(_("Could not remove the profile for all ports."))
                          // Translators: %s is a USB port such as 1-2.
                          : printed(_("Could not remove the profile of port %s."), port.c_str()),
                      answer.error());
      return;
    }
    note(self, port.empty() ? std::string(_("Removed the profile for all ports"))
                            // Translators: %s is a USB port such as 1-2.
                            : printed(_("Removed the profile of port %s"), port.c_str()));
    // Also reached when the profile was already gone, as the client counts that as success; the
    // fetch then brings the row up to date.
    fetchProfiles(self);
    changed(self);
  });
}

}  // namespace padlume::desktop
