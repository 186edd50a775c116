print("greeting loaded", (...))
return { hello = "hi" }
