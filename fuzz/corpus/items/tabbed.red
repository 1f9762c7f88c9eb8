;redcode-94
;name Tabbed Dwarf
;strategy bomber laid out with tabs between the fields
;assert 1
	org	throw
throw	add.ab	#12,	bomb
	mov.i	bomb,	@bomb
	jmp	throw	; back for the next bomb
bomb	dat	#0,	#0
	end
