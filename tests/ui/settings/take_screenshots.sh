#!/usr/bin/env bash
# The settings screenshots in docs/screenshots/: the dialog (also with the width block) and the
# sheet on a light and a dark desktop, the shown names of all language choices, and two contact
# sheets for the glyph check: the home page's app bar and the settings sheet in Arabic, Hebrew,
# Persian, Hindi, Thai, Georgian, Armenian, Chinese (both forms), Japanese and Korean.
# Headless; needs ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="${ZELVAR_BUILD_DIR:-$here/build}"
"$here/scripts/build" --target settings_quick_tests >/dev/null
out="$here/docs/screenshots"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ZELVAR_SETTINGS_SHOTS="$work" \
  "$build/tests/ui/settings_quick_tests" SettingsScreenshots::test_screenshots >/dev/null
for theme in "" -dark; do
  cp "$work/settings-dialog$theme.png" "$work/settings-dialog-width$theme.png" "$work/settings-sheet$theme.png" "$out"/
done
cp "$work"/settings-language-names.png "$out"/
codes=(ar iw fa hi th ka hy zh zh_Hant ja ko)
montage $(for c in "${codes[@]}"; do echo "-label $c $work/appbar-$c.png"; done) \
  -font DejaVu-Sans -tile 1x -geometry +0+4 -pointsize 16 "$out/settings-appbar-languages.png"
montage $(for c in "${codes[@]}"; do echo "-label $c $work/sheet-$c.png"; done) \
  -font DejaVu-Sans -tile 6x -geometry 300x600+4+4 -pointsize 16 "$out/settings-sheet-languages.png"
echo "screenshots in $out"
