// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/json_presentation.h"

#include <nlohmann/json.hpp>

#include "base/escape.h"
#include "base/text.h"
#include "core/values.h"

namespace padlume {

namespace {

// Keys in the order they were set, as a reader expects them.
using Json = nlohmann::ordered_json;

// What the document says when it cannot be built (only memory can run out).
std::string fallbackDocument(std::string_view version) {
  // Formatted without the JSON library; doubled braces print as single ones. The version goes in
  // unescaped, so it must hold no quote or backslash. The keys have to stay in step with those
  // write() sets.
  return fmt::format(
      "{{\"schema\":{},\"padlume\":\"{}\",\"command\":null,\"dry_run\":false,"
      "\"status\":\"failure\",\"controllers\":[],"
      "\"errors\":[\"the JSON document could not be built\"],\"changes\":null,"
      "\"frames\":null,\"help\":null}}\n",
      kJSONSchemaVersion, version);
}

// The characters a terminal may act on, or that hide the text around them,
// written as \u escapes: the document still parses to the same strings,
// and one shown on a terminal cannot drive it. The library escapes those
// below U+0020 itself, and everything else outside strings is ASCII.
std::string escapeUnsafeCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Bytes below 0x7F are copied in bulk; DEL and everything beyond ASCII goes through
    // decodeRune.
    size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x7F) ++ascii;
    out.append(text.substr(0, ascii));
    text.remove_prefix(ascii);
    if (text.empty()) break;
    DecodedRune r = decodeRune(text);
    if (r.valid && needsEscape(r.rune)) {
      if (r.rune > 0xFFFF) {
        const char32_t v = r.rune - 0x10000;
        out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      } else {
        out += fmt::format("\\u{:04x}", static_cast<uint32_t>(r.rune));
      }
    } else {
      out.append(text.substr(0, r.width));
    }
    // The loop ends only if the width is at least 1, for an invalid byte too.
    text.remove_prefix(r.width);
  }
  return out;
}

// Only a missing text becomes null; an empty one stays "". nonEmpty differs in turning an empty
// text into null.
Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json nonEmpty(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// The LED zone and storage byte, null where the change has none.
void putTarget(Json& j, const std::optional<LightingTarget>& target) {
  // Both keys are written even without a target, so a reader finds the same shape for lighting and
  // brightness.
  j["led"] = target ? Json(target->led) : Json(nullptr);
  j["varstore"] = target ? Json(target->varstore) : Json(nullptr);
}

// The keys depend on the kind, and a kind outside the cases gives null instead of an object.
Json changesJson(const ChangeFacts& facts) {
  Json j = Json::object();
  switch (facts.kind) {
    case OperationKind::Lighting: {
      j["mode"] = lightingMode(facts.mode).word;
      Json colours = Json::array();
      // "RRGGBB", the form the command line takes.
      for (protocol::RGB colour : facts.colours) colours.push_back(colourWord(colour));
      j["colours"] = std::move(colours);
      putTarget(j, facts.target);
      return j;
    }
    case OperationKind::Brightness:
      j["brightness"] = facts.level;
      putTarget(j, facts.target);
      return j;
    case OperationKind::Raw:
      j["class"] = facts.request.CommandClass;
      j["command"] = facts.request.CommandID;
      j["args"] = hexBytes(facts.request.Args);
      return j;
  }
  return Json(nullptr);
}

// Null means that access could not be told, which is not the same as false; a missing node is
// false because there is nothing to open.
Json mayOpen(NodeAccess access) {
  switch (access) {
    case NodeAccess::Granted: return true;
    case NodeAccess::Denied:
    case NodeAccess::Missing: return false;
    case NodeAccess::Unknown: break;
  }
  return nullptr;
}

// Null covers both access that needs no step and access that is unknown.
Json nextStep(NodeAccess access) {
  switch (access) {
    case NodeAccess::Denied: return accessDeniedStep();
    case NodeAccess::Missing: return kMissingNodeStep;
    case NodeAccess::Granted:
    case NodeAccess::Unknown: break;
  }
  return nullptr;
}

}  // namespace

// The fallback text is made here, ahead of need, so that write() does not have to build it after
// memory has run out.
JsonPresentation::JsonPresentation(std::string_view version,
                                   std::optional<std::string_view> command, bool dryRun)
    : version_(version), dryRun_(dryRun), fallback_(fallbackDocument(version)) {
  if (command) command_ = std::string(*command);
}

void JsonPresentation::changes(const ChangeFacts& facts) {
  // Once lines_ exists, changes belong to the line reported last, so profileLine must come before
  // the changes of its line. A second report for the same line is ignored.
  if (lines_) {
    // A profile's changes belong to its lines; every controller gets the same.
    if (inFirstBlock() && !lines_->empty() && !lines_->back().changes) {
      lines_->back().changes = facts;
    }
    return;
  }
  // Every controller of a run gets the same changes: the first report holds.
  if (!changes_) changes_ = facts;
}

void JsonPresentation::profileLine(int number, std::string_view text) {
  // Even an empty lines_ marks a profile run: it redirects changes() and makes write() add the
  // "lines" key.
  if (!lines_) lines_.emplace();
  // Every controller's block reports the same lines: the first holds them.
  if (inFirstBlock()) lines_->push_back({number, std::string(text), std::nullopt});
}

// The empty list matters: a dry run without frames gives [] where a real run gives null.
void JsonPresentation::dryRun() { frames_.emplace(); }

void JsonPresentation::frame(size_t /*number*/, std::string_view label,
                             const protocol::Frame& frame) {
  if (!frames_) frames_.emplace();
  frames_->push_back({std::string(label), hexBytes(frame)});
}

void JsonPresentation::writeTarget(const ControllerIdentity& controller) {
  // reply() and writeFailed() fill in the record added last, so they must follow the writeTarget
  // of their own controller.
  controllers_.push_back({controller, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
}

void JsonPresentation::reply(const protocol::Response& reply) {
  // A later reply replaces an earlier one; with no controller reported it is dropped.
  if (!controllers_.empty()) controllers_.back().reply = reply;
}

void JsonPresentation::writeFailed(const Error& err) {
  if (!controllers_.empty()) controllers_.back().error = err.Message();
}

void JsonPresentation::inspected(const ControllerIdentity& controller, const InspectionFacts& facts,
                                 const std::optional<Error>& failed) {
  std::optional<std::string> error;
  if (failed) error = failed->Message();
  // The facts are kept beside the error, so whatever was read before a failure still reaches the
  // document.
  controllers_.push_back({controller, std::move(error), facts, std::nullopt, std::nullopt});
}

void JsonPresentation::listed(const ControllerIdentity& controller, const ListedFacts& facts) {
  // A listed controller carries no error and so counts as a success in write().
  controllers_.push_back({controller, std::nullopt, std::nullopt, std::nullopt, facts});
}

Status JsonPresentation::write(Writer& out, const std::optional<Error>& failure) const {
  // The document is completed in memory before anything is written, so a failure while building
  // cannot leave half of it in front of the fallback.
  std::string text;
  try {
    Json controllers = Json::array();
    Json errors = Json::array();
    bool someSucceeded = false;
    for (const Controller& c : controllers_) {
      Json j = Json::object();
      j["number"] = c.identity.number;
      j["usb_path"] = nonEmpty(c.identity.usbPath);
      j["device"] = nonEmpty(c.identity.node);
      j["vendor_id"] = c.identity.vendorID;
      j["product_id"] = c.identity.productID;
      j["error"] = optionalText(c.error);
      if (c.inspection) {
        j["name"] = optionalText(c.inspection->name);
        j["firmware"] = optionalText(c.inspection->firmware);
        j["serial"] = optionalText(c.inspection->serial);
        j["profile"] = c.inspection->profile ? Json(*c.inspection->profile) : Json(nullptr);
      }
      // An unset command_ compares unequal. For raw the key is present even when no reply came, as
      // null.
      if (command_ == "raw") {
        j["reply"] = c.reply ? Json{{"status", c.reply->Status},
                                    {"status_name", protocol::StatusName(c.reply->Status)},
                                    {"data", hexBytes(c.reply->Args)}}
                             : Json(nullptr);
      }
      if (c.listed) {
        j["manufacturer"] = nonEmpty(c.identity.manufacturer);
        j["product"] = nonEmpty(c.identity.product);
        j["serial"] = optionalText(c.listed->serial);
        j["driver"] = nonEmpty(c.listed->driver);
        j["may_open"] = mayOpen(c.listed->access);
        j["next_step"] = nextStep(c.listed->access);
      }
      // The controllers' own errors fill the list, and one controller without an error is enough
      // to make a failed run partial.
      if (c.error) {
        errors.push_back(*c.error);
      } else {
        someSucceeded = true;
      }
      controllers.push_back(std::move(j));
    }
    // A failure that belongs to no controller (the choice of one, the
    // listing, the command line) is the only error.
    if (failure && errors.empty()) errors.push_back(failure->Message());
    Json doc = Json::object();
    doc["schema"] = kJSONSchemaVersion;
    doc["padlume"] = version_;
    doc["command"] = optionalText(command_);
    doc["dry_run"] = dryRun_;
    // With a failure and two controllers, one error gives "partial" and two give "failure"; a
    // failed selection with no controllers also gives "failure".
    doc["status"] = !failure ? "success" : (someSucceeded ? "partial" : "failure");
    doc["controllers"] = std::move(controllers);
    doc["errors"] = std::move(errors);
    doc["changes"] = changes_ ? changesJson(*changes_) : Json(nullptr);
    if (frames_) {
      Json frames = Json::array();
      // The library reads a braced list of pairs with string keys as an object, so each push adds
      // one object to the array.
      for (const FrameRecord& f : *frames_) frames.push_back({{"label", f.label}, {"hex", f.hex}});
      doc["frames"] = std::move(frames);
    } else {
      doc["frames"] = nullptr;
    }
    doc["help"] = optionalText(help_);
    // Unlike "frames" and "changes", this key is left out when unused, not set to null.
    if (lines_) {
      Json lines = Json::array();
      for (const LineRecord& line : *lines_) {
        lines.push_back({{"line", line.number},
                         {"text", line.text},
                         {"changes", line.changes ? changesJson(*line.changes) : Json(nullptr)}});
      }
      doc["lines"] = std::move(lines);
    }
    // The replace handler puts U+FFFD for invalid UTF-8, where the default would throw and lose
    // the document to the fallback. The false leaves non-ASCII text readable, so the escaping has
    // to run on the result.
    text = escapeUnsafeCharacters(doc.dump(2, ' ', false, Json::error_handler_t::replace));
    text += '\n';
  } catch (...) {
    return writeAll(out, fallback_);
  }
  // This write stands outside the try, so an exception from it is not answered with a second
  // document.
  return writeAll(out, text);
}

}  // namespace padlume
