/** Start-up: builds the view and publishes the root functions. */
class Menu {
	static function main() {
		var view = new MenuView();
		var root:Dynamic = flash.Lib.current;
		root.addChild(view);
		root.drelk_set = view.set;
		root.drelk_hide = view.hide;
	}
}
