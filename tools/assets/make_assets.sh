#!/usr/bin/env bash
# Rebuilds the asset folder: interface glyphs, fonts, brand lettermarks, plan badges, the
# application and tray icons and the share poster backgrounds. The results are committed; the
# program never runs this.
#
# usage: tools/assets/make_assets.sh [BUILD_DIR]
# needs: npm (registry access), Debian packages fonts-inter fonts-jetbrains-mono
#        python3-fonttools python3-brotli qt6-image-formats-plugins (WebP), and a configured
#        build folder for qv-make-art.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/tools/assets"
build=${1:-$root/build}
assets="$root/assets"

LUCIDE_VERSION=1.94.0
UNBOUNDED_VERSION=5.3.0
TOMORROW_VERSION=5.3.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-audit --no-fund \
  "lucide-static@$LUCIDE_VERSION" "@fontsource/unbounded@$UNBOUNDED_VERSION" \
  "@fontsource/tomorrow@$TOMORROW_VERSION" >/dev/null)
lucide="$work/node_modules/lucide-static"
unbounded="$work/node_modules/@fontsource/unbounded"
tomorrow="$work/node_modules/@fontsource/tomorrow"

# Interface glyphs: our name -> Lucide name. Names Lucide lacks are drawn in its style
# (24x24, stroke 2, round caps and joins) under tools/assets/glyphs/.
declare -A LUCIDE=(
  [activity]=activity [arrow-left]=arrow-left [arrow-left-right]=arrow-left-right [bell]=bell
  [check]=check [chevron-down]=chevron-down [chevron-left]=chevron-left
  [chevron-right]=chevron-right [chevron-up]=chevron-up [chevrons-left]=chevrons-left
  [chevrons-right]=chevrons-right [copy]=copy [download]=download [info]=info [list]=list
  [lock]=lock [maximize]=maximize [minimize]=minimize [moon]=moon [pencil]=pencil [plus]=plus
  [refresh-cw]=refresh-cw [search]=search [share]=share [star]=star [sun]=sun [sunset]=sunset
  [trash-2]=trash-2 [triangle-alert]=triangle-alert [wallet]=wallet [x]=x
)
ui="$assets/icons/ui"
rm -rf "$ui"
mkdir -p "$ui"
for name in "${!LUCIDE[@]}"; do
  cp "$lucide/icons/${LUCIDE[$name]}.svg" "$ui/$name.svg"
done
cp "$here"/glyphs/*.svg "$ui/"
cp "$lucide/LICENSE" "$ui/LICENSE-lucide.txt"

# Fonts as TrueType, cut to the scripts the interface writes; licences beside them.
fonts="$assets/fonts"
rm -rf "$fonts"
mkdir -p "$fonts"
/usr/bin/python3 "$here/fonts.py" "$fonts" "$unbounded" "$tomorrow"
cp /usr/share/doc/fonts-inter/copyright "$fonts/LICENSE-Inter.txt"
cp /usr/share/doc/fonts-jetbrains-mono/copyright "$fonts/LICENSE-JetBrainsMono.txt"
cp "$unbounded/LICENSE" "$fonts/LICENSE-Unbounded.txt"
cp "$tomorrow/LICENSE" "$fonts/LICENSE-Tomorrow.txt"

# Raster artwork drawn by our own tool.
cmake --build "$build" --target qv-make-art >/dev/null
rm -rf "$assets/icons/brand" "$assets/icons/plan" "$assets/posters"
QT_QPA_PLATFORM=offscreen "$build/tools/assets/qv-make-art" "$assets"
echo "assets written to $assets"
