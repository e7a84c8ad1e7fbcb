// SPDX-License-Identifier: GPL-3.0-or-later
// padlume-desktop: the lighting of the connected controllers, through the
// padlume system service.
#include <clocale>

#include "desktop/application.h"
#include "desktop/model/translate.h"

int main(int argc, char* argv[]) {
  (void)setlocale(LC_ALL, "");
  (void)bindtextdomain(padlume::desktop::kTextDomain, PADLUME_LOCALEDIR);
  (void)bind_textdomain_codeset(padlume::desktop::kTextDomain, "UTF-8");
  (void)textdomain(padlume::desktop::kTextDomain);

  PadlumeApplication* application = padlume::desktop::newApplication();
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
