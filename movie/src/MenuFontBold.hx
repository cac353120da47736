/** DejaVu Sans Bold for the banner title, same glyphs as MenuFont. */
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", " -~\u00A0-\u00FF\u2026\u203A")
class MenuFontBold extends flash.text.Font {}
