import flash.display.Loader;
import flash.events.Event;
import flash.external.ExternalInterface;
import flash.net.URLRequest;
import flash.system.ApplicationDomain;
import flash.system.LoaderContext;
import flash.text.TextField;
import flash.text.TextFormat;

/**
	Test stage for the menu movie. It loads the movie into an application
	domain of its own (both are Haxe movies with classes of the same names)
	and forwards calls from the page to the movie's root, so that the menu
	movie itself stays free of ExternalInterface.
**/
class Wrapper {
	static var menu:Dynamic;
	static var probe:TextField;

	static function main() {
		var loader = new Loader();
		loader.contentLoaderInfo.addEventListener(Event.INIT, function(_) menu = loader.content);
		flash.Lib.current.addChild(loader);
		loader.load(new URLRequest("menu.swf"), new LoaderContext(false, new ApplicationDomain()));

		ExternalInterface.addCallback("menu_ready", function() return menu != null && menu.drelk_set != null);
		ExternalInterface.addCallback("drelk_set", function(title, search, counter, rows, highlight, help) {
			return menu.drelk_set(title, search, counter, rows, highlight, help);
		});
		ExternalInterface.addCallback("drelk_hide", function() return menu.drelk_hide());
		ExternalInterface.addCallback("device_text", deviceText);
	}

	/** Shows text in the runtime's device font, right of the banner, to prove it can draw a character at all. */
	static function deviceText(text:String):Bool {
		if (probe == null) {
			probe = new TextField();
			probe.defaultTextFormat = new TextFormat("_sans", 40, 0xFFFFFF);
			probe.selectable = false;
			probe.x = 800;
			probe.y = 80;
			probe.width = 300;
			probe.height = 80;
			flash.Lib.current.addChild(probe);
		}
		probe.text = text;
		return true;
	}
}
