#if macro
import haxe.macro.Context;
import haxe.macro.Expr;

/**
	Build macro for flash.Boot. Haxe's boot class is sealed, so the root
	functions the host calls must be declared slots before `Menu.main` can
	assign them at run time.
**/
class BootFields {
	public static function build():Array<Field> {
		var fields = Context.getBuildFields();
		// The metadata reaches every type of the module; only Boot itself gets the slots.
		if (Context.getLocalClass().get().name != "Boot")
			return fields;
		for (name in ["drelk_set", "drelk_hide"])
			fields.push({
				name: name,
				access: [APublic],
				kind: FVar(macro:Dynamic),
				pos: Context.currentPos()
			});
		return fields;
	}
}
#end
