# Checks overlay text with an independent JSON reader: every object's member
# order and the members the writer must give. Reads the text on stdin.
import json, sys
layers = json.load(sys.stdin, object_pairs_hook=lambda pairs: pairs)
order = ["type", "discribe", "select", "removed", "shape_id", "visible", "values",
         "shape_line_size", "shape_line_color", "shape_line_style", "radius", "shape_text_color",
         "show_measure_text", "font_size", "keep_ratio", "transparent", "grid_width",
         "scale_bar_width", "center", "anchors", "control_points", "label_point"]
layer = layers[0]
assert [k for k, _ in layer] == ["layer_id", "layer_order", "layer_name", "shapes"], layer
shapes = dict(layer)["shapes"]
auto, broken, unpainted = [dict(s) for s in shapes]
assert [k for k, _ in shapes[0]] == order[:1] + ["line_complete"] + order[1:], shapes[0]
assert [k for k, _ in shapes[1]] == order, shapes[1]
assert auto["line_complete"] is True
assert auto["discribe"] == 'a"b\\c', auto["discribe"]
assert auto["shape_line_color"] == -1 and broken["shape_line_color"] == -65536
assert dict(auto["values"]) == {"Length": 5}, auto["values"]
assert dict(broken["values"]) == {"Length": 11}, broken["values"]
assert unpainted["values"] == [], unpainted["values"]
print("ok")
