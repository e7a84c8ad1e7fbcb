// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its widgets from main_window.ui, kept in step with the
// model, and the model's requests sent through the service client.
#pragma once

#include <optional>
#include <string>

#include <adwaita.h>

#include "desktop/model/desktop_model.h"
#include "desktop/note_store.h"
#include "desktop/service_client.h"

namespace padlume::desktop {

class MainWindow {
 public:
  // The window deletes this object when it is destroyed.
  static MainWindow* Open(AdwApplication* application);

  GtkWindow* window() const { return window_; }

 private:
  explicit MainWindow(AdwApplication* application);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  template <typename T>
  T* widget(const char* id) const;
  void connectSignals();

  void refresh();
  void refreshControllers();
  void refreshLighting();
  void refreshProfiles();

  void fetchProfiles();
  void askThenApply();
  void sendApply();
  void inspect();
  void saveProfile(bool everyPort);
  bool askBeforeClose();

  void showError(const std::string& message);
  // The service cannot be reached: what to do, and the bus's words below.
  void showError(const std::string& message, const std::string& details);
  void showNote(const std::string& message);

  DesktopModel model_;
  ServiceClient client_;
  NoteStore notes_;
  GtkBuilder* builder_;
  GtkWindow* window_;
  // Set while the widgets are being brought in line with the model, so
  // their signals do not write the model back.
  bool updating_ = false;
  // The first listed controller has been logged as shown.
  bool shownLogged_ = false;
  // The controllers the rows show, in order.
  std::vector<Controller> rows_;
  bool closeConfirmed_ = false;
  // The system's profiles as GetProfile last told them: for the port of
  // the chosen controller, and for every port.
  std::string profilePort_;
  std::optional<std::optional<std::string>> portProfile_;
  std::optional<std::optional<std::string>> commonProfile_;
};

}  // namespace padlume::desktop
