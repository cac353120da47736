import flash.display.Shape;
import flash.display.Sprite;
import flash.text.Font;
import flash.text.TextField;
import flash.text.TextFormat;
import flash.text.TextFormatAlign;

/**
	The menu: a banner with the title, a bar with the counter, up to ten rows
	and a help panel, all drawn from rectangles and text fields. Coordinates
	are view units; the view is scaled about (X, Y), so the banner's corner
	stays where the units say.
**/
class MenuView extends Sprite {
	public static inline var X = 72;
	public static inline var Y = 72;
	public static inline var W = 450;
	public static inline var BANNER_H = 100;
	public static inline var SUB_H = 38;
	public static inline var ROW_H = 38;
	public static inline var PAD = 12;
	public static inline var MAX_ROWS = 10;
	public static inline var SCALE = 1.5;
	public static inline var BANNER = 0x1B4F8A;
	public static inline var SUB_BG = 0x000000;
	public static inline var ROW_BG = 0x000000;
	public static inline var HIGHLIGHT = 0xF0F0F0;
	public static inline var TEXT = 0xF0F0F0;
	public static inline var TEXT_DARK = 0x101010;
	public static inline var SUB_TEXT = 0x8FB4E0;

	static inline var ROW_ALPHA = 0.6;
	static inline var TEXT_LEFT = X + PAD;
	static inline var TEXT_RIGHT = X + W - PAD;
	static inline var TEXT_W = W - 2 * PAD;
	static inline var LABEL_W = 276;
	static inline var DETAIL_W = 190;
	static inline var COUNTER_W = 90;
	static inline var BOX = 20;
	static inline var BOX_INNER_ON = 0xF0F0F0;
	static inline var BOX_INNER_OFF = 0x202020;
	static inline var HELP_GAP = 4;
	static inline var ACCENT_H = 4;
	static inline var NO_MATCHES = "No matches";
	static inline var SUBMENU_SIGN = "\u203A";

	var bg:Shape;
	var title:TextField;
	var sub:TextField;
	var counter:TextField;
	var labels:Array<TextField> = [];
	var details:Array<TextField> = [];
	var description:TextField;

	public function new() {
		super();
		var regular = new MenuFont();
		var bold = new MenuFontBold();
		bg = new Shape();
		addChild(bg);
		title = text(bold, 40, TEXT, TextFormatAlign.CENTER);
		sub = text(regular, 18, SUB_TEXT, TextFormatAlign.LEFT);
		counter = text(regular, 18, SUB_TEXT, TextFormatAlign.RIGHT);
		for (i in 0...MAX_ROWS) {
			labels.push(text(regular, 19, TEXT, TextFormatAlign.LEFT));
			details.push(text(regular, 19, TEXT, TextFormatAlign.RIGHT));
		}
		description = text(regular, 17, TEXT, TextFormatAlign.LEFT);
		description.wordWrap = true;
		description.multiline = true;
		scaleX = scaleY = SCALE;
		x = X - SCALE * X;
		y = Y - SCALE * Y;
		visible = false;
	}

	/**
		Draws the whole menu and shows it. `search` is accepted for the
		host's call shape; the framework never sends one, so the bar's left
		side stays empty.
	**/
	public function set(titleText:String, search:String, counterText:String, rows:String, highlight:Int, help:String):Bool {
		bg.graphics.clear();
		var y:Float = Y;

		rect(X, y, W, BANNER_H, BANNER, 1);
		place(title, X, y + 25, W, 54, titleText, null);
		y += BANNER_H;

		rect(X, y, W, SUB_H, SUB_BG, 1);
		place(sub, TEXT_LEFT, y + 8, TEXT_RIGHT - COUNTER_W - TEXT_LEFT, SUB_H, "", null);
		place(counter, TEXT_RIGHT - COUNTER_W, y + 8, COUNTER_W, SUB_H, counterText, null);
		y += SUB_H;

		var lines = rows == null || rows == "" ? [] : rows.split("\n");
		for (i in 0...MAX_ROWS) {
			var shown = i < lines.length;
			labels[i].visible = details[i].visible = shown;
			if (shown)
				y = row(i, y, lines[i], i == highlight);
		}

		if (lines.length == 0) {
			rect(X, y, W, ROW_H, ROW_BG, ROW_ALPHA);
			labels[0].visible = true;
			place(labels[0], TEXT_LEFT, y + 7, TEXT_W, ROW_H, NO_MATCHES, TEXT);
			y += ROW_H;
		}

		helpPanel(y, help);
		visible = true;
		return true;
	}

	/** Hides the menu as it stands; the next `set` redraws everything. */
	public function hide():Bool {
		visible = false;
		return true;
	}

	/** One row: marker, label and detail separated by tabs. Returns the next row's top. */
	function row(i:Int, y:Float, line:String, highlighted:Bool):Float {
		var parts = line.split("\t");
		var marker = parts[0];
		var label = parts.length > 1 ? parts[1] : "";
		var detail = parts.length > 2 ? parts[2] : "";
		var colour = highlighted ? TEXT_DARK : TEXT;
		var isSwitch = marker == "0" || marker == "1";

		if (highlighted)
			rect(X, y, W, ROW_H, HIGHLIGHT, 1);
		else
			rect(X, y, W, ROW_H, ROW_BG, ROW_ALPHA);

		var shownDetail = isSwitch ? "" : marker == "s" ? SUBMENU_SIGN : detail;
		place(labels[i], TEXT_LEFT, y + 7, LABEL_W, ROW_H, label, colour);
		place(details[i], TEXT_RIGHT - DETAIL_W, y + 7, DETAIL_W, ROW_H, shownDetail, colour);

		if (isSwitch)
			switchBox(y, marker == "1", colour, highlighted);
		return y + ROW_H;
	}

	/** The switch's box at the row's right end, with a check square when on. */
	function switchBox(y:Float, on:Bool, colour:Int, highlighted:Bool) {
		var left = TEXT_RIGHT - BOX;
		rect(left, y + 9, BOX, BOX, colour, 1);
		rect(left + 2, y + 11, BOX - 4, BOX - 4, highlighted ? BOX_INNER_ON : BOX_INNER_OFF, 1);
		if (on)
			rect(left + 5, y + 14, BOX - 10, BOX - 10, colour, 1);
	}

	/** The help text under the rows: an accent line, then a panel sized to the wrapped text. */
	function helpPanel(y:Float, help:String) {
		if (help == null || help == "") {
			description.visible = false;
			return;
		}
		y += HELP_GAP;
		rect(X, y, W, ACCENT_H, BANNER, 1);
		place(description, TEXT_LEFT, y + 10, TEXT_W, 60, help, null);
		description.height = description.textHeight + 4;
		rect(X, y + ACCENT_H, W, description.height + 14, ROW_BG, ROW_ALPHA);
		description.visible = true;
	}

	/** Creates a text field in an embedded font and adds it to the view. */
	function text(font:Font, size:Int, colour:Int, align:TextFormatAlign):TextField {
		var field = new TextField();
		field.embedFonts = true;
		field.selectable = false;
		field.mouseEnabled = false;
		var format = new TextFormat(font.fontName, size, colour);
		format.align = align;
		field.defaultTextFormat = format;
		addChild(field);
		return field;
	}

	/** Draws a filled rectangle into the background shape. */
	function rect(x:Float, y:Float, w:Float, h:Float, colour:Int, alpha:Float) {
		bg.graphics.beginFill(colour, alpha);
		bg.graphics.drawRect(x, y, w, h);
		bg.graphics.endFill();
	}

	/** Positions a field and sets its text; the colour changes only when one is given. */
	function place(field:TextField, x:Float, y:Float, w:Float, h:Float, value:String, colour:Null<Int>) {
		field.x = x;
		field.y = y;
		field.width = w;
		field.height = h;
		if (colour != null) {
			var format = field.defaultTextFormat;
			format.color = colour;
			field.defaultTextFormat = format;
		}
		field.text = value;
		// Setting the same text again may keep its old format; recolour it as well.
		if (colour != null)
			field.textColor = colour;
	}
}
