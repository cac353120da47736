/** DejaVu Sans, embedded with the glyphs the menu can show. */
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", " -~\u00A0-\u00FF\u2026\u203A")
class MenuFont extends flash.text.Font {}
