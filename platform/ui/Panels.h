// The helper's windows: the access consent panel, the screen consent panel and the status
// indicator, and what they share. Each window class has one shared instance, created on first
// use on the main thread and never destroyed; everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/coregraphics.h"
#include "platform/sim/frameworks/windows.h"

namespace platform {

// Whether the event being handled now came from the person's own mouse or keyboard (the HID
// system's event state). False outside event handling and for every event a program posted.
bool isHardwareEvent();

// A new panel for the helper's windows, not yet shown: titled, non-activating, full-size
// content, title hidden over a transparent title bar, at status level on every space, never
// hiding with the app, movable by its background.
std::shared_ptr<sim::appkit::Panel> floatingPanel(const sim::appkit::Rect& contentRect);

// The full, localized wording of a number of days in the language of a locale identifier ("1
// day", "30 Tage"); the number alone, formatted for the locale, when no wording is available.
std::string term(std::int64_t days, std::string_view language);

// The pieces the consent panels are made of: a wrapping label in a font and colour; the answer
// buttons side by side, the refusing one first, both with the rounded bezel; and the content
// stack, vertical, leading, 10 points apart, 18 points from every edge.
std::shared_ptr<sim::appkit::TextField> label(std::string text, sim::appkit::Font font,
                                              sim::appkit::Color color = sim::appkit::Color::labelColor());
std::shared_ptr<sim::appkit::StackView> answerRow(std::string refuse, sim::appkit::Action refused,
                                                  std::string accept, sim::appkit::Action accepted);
std::shared_ptr<sim::appkit::StackView> consentStack(std::vector<std::shared_ptr<sim::appkit::View>> views);

// Asks the person which apps a session may use and how far: one row per app with a menu of the
// tiers up to the app's ceiling and "not allowed", an optional clipboard check box, and Deny and
// Allow. The person's answer leaves as {"event": "panel-answer", "token", "answers": [{"bundleId",
// "tier"}], "clipboard"}.
class Panel {
 public:
  // One app's row: its identifier, its menu, and the tier behind each menu item (none behind the
  // last, "not allowed").
  struct Row {
    std::string bundleId;
    std::shared_ptr<sim::appkit::PopUpButton> popup;
    std::vector<std::optional<std::string>> tiers;
  };

  static Panel& shared();
  // Tests make their own; the helper uses the shared one.
  Panel() = default;

  // Closes the window shown before, then shows one for the request {"token", "title", "reason",
  // "apps": [{"bundleId", "name", "ceiling", "warnings"?}], "clipboard"?, "standing"?: {"text",
  // "days", "language"}, "strings"}. A missing member fails with "missing " and its name.
  Bridged<void> show(const json::Value& request);
  // Closes the window when the token is the current one; any other token does nothing.
  Bridged<void> close(std::string_view token);
  // Sends the rows' tiers (none for each when refused) for the current token and closes, when
  // the person's own click caused it.
  void answer(bool allow);
  void allowPressed() { answer(true); }
  void denyPressed() { answer(false); }

  const std::shared_ptr<sim::appkit::Panel>& panel() const { return panel_; }
  const std::optional<std::string>& token() const { return token_; }
  const std::vector<Row>& rows() const { return rows_; }
  const std::shared_ptr<sim::appkit::Button>& clipboard() const { return clipboard_; }

 private:
  std::shared_ptr<sim::appkit::Panel> panel_;
  std::optional<std::string> token_;
  std::vector<Row> rows_;
  std::shared_ptr<sim::appkit::Button> clipboard_;
};

// Asks the person whether a session in background mode may take the screen. The person's
// answer leaves as {"event": "screen-answer", "token", "allow"}.
class ScreenPanel {
 public:
  static ScreenPanel& shared();
  // Tests make their own; the helper uses the shared one.
  ScreenPanel() = default;

  // Closes the window shown before, then shows one for the request {"token", "heading",
  // "reason"?, "body", "deny", "allow"}.
  Bridged<void> show(const json::Value& request);
  // Closes the window when the token is the current one; any other token does nothing.
  Bridged<void> close(std::string_view token);
  // Sends the choice for the current token and closes, when the person's own click caused it.
  void answer(bool allow);
  void allowPressed() { answer(true); }
  void denyPressed() { answer(false); }

  const std::shared_ptr<sim::appkit::Panel>& panel() const { return panel_; }
  const std::optional<std::string>& token() const { return token_; }

 private:
  std::shared_ptr<sim::appkit::Panel> panel_;
  std::optional<std::string> token_;
};

// The strip at the top centre of the main screen that shows what a session does, with a Stop
// button and, in background mode, a thumbnail of the latest screenshot. A click on the text or
// the thumbnail emits {"event": "indicator-front"}; Stop emits {"event": "stop", "by": "button"}.
class Indicator {
 public:
  static Indicator& shared();
  // Tests make their own; the helper uses the shared one.
  Indicator() = default;
  ~Indicator();
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

  // {"on", "text"?, "stop"}: shows or updates the strip; off with a text keeps the strip up 3 s
  // with that text and no Stop button, unless another request comes first.
  Bridged<void> update(const json::Value& request);
  // Creates the strip with the Stop button's title; the strip is never rebuilt.
  void build(const std::string& stop);
  // Allows thumbnails, or removes the one shown.
  Bridged<void> thumbnails(bool on);
  // Widens the strip for the thumbnail, or narrows it back.
  void resize(bool byThumbnail);
  // The newest full-display capture.
  void latest(sim::cg::ImageRef image);
  void textPressed();
  void stopPressed();

  const std::shared_ptr<sim::appkit::Panel>& panel() const { return panel_; }
  const std::shared_ptr<sim::appkit::TextField>& text() const { return text_; }
  const std::shared_ptr<sim::appkit::Button>& stop() const { return stop_; }
  const std::shared_ptr<sim::appkit::ImageView>& thumb() const { return thumb_; }
  bool showsThumbnails() const { return showsThumbnails_; }
  std::uint64_t generation() const { return generation_; }

 private:
  // Hangs the strip 8 points below the top of the main screen's visible frame, centred.
  void placeTopCentre();

  std::shared_ptr<sim::appkit::Panel> panel_;
  std::shared_ptr<sim::appkit::TextField> text_;
  std::shared_ptr<sim::appkit::Button> stop_;
  std::shared_ptr<sim::appkit::ImageView> thumb_;
  bool showsThumbnails_ = false;
  std::uint64_t generation_ = 0;
  // Held weakly by the delayed hide, which does nothing once the indicator is gone.
  std::shared_ptr<Indicator*> self_ = std::make_shared<Indicator*>(this);
};

}  // namespace platform
