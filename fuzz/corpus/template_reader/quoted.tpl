emap template,1
recordings,10
recording,"a""b
