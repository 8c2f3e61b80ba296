#pragma once
// The plug-in's main dialog: the daemon's settings (languages, colours, offset, four switches),
// and the colour keys green Start or red Stop (whichever applies), yellow About and blue Change.
// Leaving it saves nothing; only Change writes the configuration file.

#include "platform/host/widgets.h"

#include <cstdint>

class mountDialog : public eWindow {
  public:
    // Builds the window and every control from the stored settings and the daemon's state.
    mountDialog();
    ~mountDialog() override;

  private:
    // Whether the pid file names a live daemon.
    void set_state();
    // Shows Start or Stop to match.
    void fix_button();
    // The button handlers.
    void start_dev();
    void stop_dev();
    void cfg_dev();
    void st_dev();

    int32_t running = 0;
    eStatusBar* status_bar;
    eLabel* label; // the last caption made; the window owns them all
    eButton* start_button = nullptr;
    eButton* stop_button = nullptr;
    eButton* change_button;
    eButton* about_button;
    eComboBox* lang1_box;
    eComboBox* lang2_box;
    eComboBox* audio_lang_box;
    eComboBox* colour_box;
    eComboBox* offset_box;
    eCheckbox* boot_box;
    eCheckbox* audio_change_box;
    eCheckbox* avoid_frames_box;
    eCheckbox* delay_box;
};
